// Hand-overs between two hosts of one device and device jobs, end to end: the driver commands
// of this host (and of a second host in the same process, or one the stand-in plays), the
// device's events on each host's port, the job page and where the container ends up.
#include <set>
#include <string>
#include <vector>

#include "cmd_harness.h"
#include "host_events.h"

using namespace cmdtest;
using nlohmann::json;

namespace {

constexpr uint16_t kNotify = 0x708, kConfirm = 0x709, kEject = 0x70A, kAccept = 0x70B;
constexpr uint16_t kJobStart = 0x701, kJobDone = 0x702, kJobUpdate = 0x703;
constexpr uint32_t kProjects = 1;  // attached to this host in the scenario

class TwoHosts : public DeviceCommands {
protected:
    void SetUp() override
    {
        DeviceCommands::SetUp();
        self = iok::defaultHostId();
    }
    // The second host connected on port 2 (controller 2), scripted or not.
    void addSecondHost(const std::string& answer)
    {
        ASSERT_FALSE(harness->addScriptedHost(dorvex, "HOST-TWO", "studio", 2, answer).contains("error"));
    }
    // A start document between this host (controller 1) and the second host; this host is the
    // giving side when selfGives.
    std::string document(const std::string& type, const std::string& time = "", bool selfGives = true) const
    {
        json arg = {{"type", type}, {"nsid", kProjects}, {"api", 1}};
        if (!time.empty())
            arg["time"] = time;
        json me = {{"cntlid", 1}, {"hostid", self}, {"hostname", "desk"}};
        json two = {{"cntlid", 2}, {"hostid", "HOST-TWO"}, {"hostname", "studio"}};
        return json{{"arg", arg}, {"src", selfGives ? me : two}, {"dst", selfGives ? two : me}}.dump();
    }
    struct Outcome {
        uint16_t status;
        uint32_t cdw0;
    };
    // Sends one handoff command and waits for it.
    Outcome send(void (*cmd)(driver_con, driver_port, uint32_t, const void*, size_t, driver_cb, void*),
                iok::io_connect_t c, uint16_t cntlid, uint32_t id, const std::string& doc)
    {
        Result r;
        cmd({3, c}, {0, cntlid}, id, doc.data(), doc.size(), Result::cb, &r);
        EXPECT_TRUE(r.wait());
        return {r.status, r.cdw0};
    }
    json job(uint32_t id) { return harness->jobs(dorvex)[std::to_string(id)]; }
    // The container as the stand-in's state shows it (null when there is none).
    json container(uint32_t nsid)
    {
        json state = harness->sim().state();
        for (const auto& d : state["devices"])
            if (d["fguid"] == dorvex)
                for (const auto& n : d["namespaces"])
                    if (n["nsid"] == nsid)
                        return n;
        return nullptr;
    }
    json attachedTo(uint32_t nsid)
    {
        json n = container(nsid);
        return n.is_object() ? n["attached"] : json();
    }
    bool writeProtected(uint32_t nsid)
    {
        json n = container(nsid);
        return n.is_object() && n["settings"].value("writeProtected", false);
    }
    // Puts the container on exactly these hosts.
    void attachOnly(uint32_t nsid, const std::set<std::string>& hosts)
    {
        for (const std::string& host : {self, std::string("HOST-TWO")})
            ASSERT_EQ(harness->control({{"op", hosts.count(host) ? "attach" : "detach"}, {"device", dorvex},
                                        {"nsid", nsid}, {"host", host}})["result"], 0);
    }
    // The start document again, as a host answers with it, from the job's log.
    std::string answerDocument(uint8_t lid)
    {
        json log = harness->handoffLog(dorvex, lid);
        return json{{"arg", log["arg"]}, {"src", log["src"]}, {"dst", log["dst"]}}.dump();
    }
    std::string self;
};

// The hand-over events among a host's events, in the order it received them.
std::vector<uint16_t> handoffCodes(HostEvents& host)
{
    std::vector<uint16_t> out;
    for (uint16_t c : host.codes())
        if (c >= kNotify && c <= kAccept)
            out.push_back(c);
    return out;
}

}  // namespace

TEST_F(TwoHosts, PushRunsEveryStepAndLeavesTheContainerWithTheOtherHost)
{
    addSecondHost("none");  // a real second host: it answers with its own commands
    iok::mach_port_t mainTwo = iok::IOMainPortForHost("HOST-TWO", "studio");
    ASSERT_NE(mainTwo, 0u);
    iok::io_connect_t two = openDevice(dorvex, mainTwo);
    ASSERT_NE(two, 0u);
    HostEvents a(dorvex, 1, iok::kIOMainPortDefault), b(dorvex, 2, mainTwo);
    ASSERT_TRUE(a.listening() && b.listening());
    std::string doc = document("push");

    Outcome start = send(driver_cmd_handoff_container, con, 1, kProjects, doc);
    ASSERT_EQ(start.status, 0);
    uint32_t jobid = start.cdw0;
    ASSERT_NE(jobid, 0u);
    EXPECT_EQ(job(jobid)["state"], "JS_BUSY");
    EXPECT_EQ(job(jobid)["name"], "handoff");

    HostEvent e{};
    ASSERT_TRUE(b.next(kNotify, &e));
    EXPECT_EQ(e.lid, job(jobid)["log"]);
    json log = harness->handoffLog(dorvex, e.lid);
    EXPECT_EQ(log["job"], jobid);
    EXPECT_EQ(log["arg"]["time"], "90s");
    EXPECT_EQ(log["src"]["hostid"], self);
    EXPECT_EQ(log["dst"]["cntlid"], 2);
    EXPECT_EQ(send(driver_cmd_handoff_notify, two, 2, jobid, doc).status, 0);
    // A push asks nobody: the receiving host cannot confirm it, and goes on with busy reports.
    ASSERT_TRUE(a.next(kEject));
    EXPECT_NE(send(driver_cmd_handoff_confirm, two, 2, jobid, doc).status, 0);
    EXPECT_EQ(send(driver_cmd_handoff_busy, two, 2, jobid, doc).status, 0);
    EXPECT_EQ(send(driver_cmd_handoff_eject, con, 1, jobid, doc).status, 0);
    EXPECT_EQ(attachedTo(kProjects), json::array());
    ASSERT_TRUE(b.next(kAccept));
    Outcome accept = send(driver_cmd_handoff_accept, two, 2, jobid, doc);
    EXPECT_EQ(accept.status, 0);
    EXPECT_EQ(accept.cdw0, jobid);

    json done = job(jobid);
    EXPECT_EQ(done["state"], "JS_FINI");
    EXPECT_EQ(done["stat"], 0);
    EXPECT_TRUE(done.contains("done"));
    EXPECT_FALSE(done["info"].contains("ioe_sc"));
    EXPECT_EQ(attachedTo(kProjects), json::array({"HOST-TWO"}));
    for (auto* host : {&a, &b}) {
        EXPECT_TRUE(host->next(kJobStart));
        EXPECT_TRUE(host->next(kJobDone));
    }
    // An answer out of turn is refused: the job is over.
    EXPECT_NE(send(driver_cmd_handoff_accept, two, 2, jobid, doc).status, 0);
    iok::IOServiceClose(two);
}

TEST_F(TwoHosts, DeclinedAndTimedOutHandoffsLeaveTheContainerWhereItWas)
{
    // This host pulls the container from the scripted second host, which holds it and is the one
    // asked to confirm.
    struct Case {
        const char* answer;
        std::string time;
        int stat;
    } cases[] = {{"decline", "", 21}, {"ignore", "500ms", 25}, {"kill", "", 7}};
    addSecondHost("none");
    attachOnly(kProjects, {"HOST-TWO"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_EQ(harness->control({{"op", "handoff.script"}, {"device", dorvex}, {"host", "HOST-TWO"},
                                    {"answer", c.answer}})["result"], 0);
        HostEvents a(dorvex, 1, iok::kIOMainPortDefault);
        std::string doc = document("pull", c.time, false);
        Outcome start = send(driver_cmd_handoff_container, con, 1, kProjects, doc);
        ASSERT_EQ(start.status, 0);
        uint32_t jobid = start.cdw0;
        if (!c.time.empty()) {
            // The time limit runs on the device's job clock; a busy report starts it again.
            harness->tickJobs(400);
            EXPECT_EQ(send(driver_cmd_handoff_busy, con, 1, jobid, doc).status, 0);
            harness->tickJobs(400);
            EXPECT_FALSE(job(jobid).contains("done"));
            harness->tickJobs(100);
        }
        json j = job(jobid);
        EXPECT_EQ(j["state"], "JS_FINI");
        EXPECT_EQ(j["stat"], c.stat);
        EXPECT_EQ(j["info"]["ioe_sct"], 0);
        EXPECT_EQ(j["info"]["ioe_sc"], c.stat);
        EXPECT_EQ(attachedTo(kProjects), json::array({"HOST-TWO"}));
        EXPECT_TRUE(a.next(kJobDone));
        EXPECT_EQ(handoffCodes(a), std::vector<uint16_t>{});
    }
}

TEST_F(TwoHosts, ScriptedHostStartsAPullThatThisHostDeclinesOrKills)
{
    addSecondHost("ignore");
    HostEvents a(dorvex, 1, iok::kIOMainPortDefault);
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "kill" : "decline");
        json started = harness->startHandoff(dorvex, "HOST-TWO", self, kProjects, "pull", "30s");
        ASSERT_EQ(started["result"], 0) << started.dump();
        uint32_t jobid = started["jobid"];
        HostEvent e{};
        ASSERT_TRUE(a.next(kNotify, &e));
        json log = harness->handoffLog(dorvex, e.lid);
        EXPECT_EQ(log["arg"]["type"], "pull");
        EXPECT_EQ(log["arg"]["time"], "30s");
        EXPECT_EQ(log["src"]["cntlid"], 1);
        std::string doc = json{{"arg", log["arg"]}, {"src", log["src"]}, {"dst", log["dst"]}}.dump();
        EXPECT_EQ(send(driver_cmd_handoff_notify, con, 1, jobid, doc).status, 0);
        ASSERT_TRUE(a.next(kConfirm));
        if (kill)
            EXPECT_EQ(send(driver_cmd_handoff_kill, con, 1, jobid, doc).status, 0);
        else
            EXPECT_EQ(send(driver_cmd_handoff_decline, con, 1, jobid, doc).status, 0);
        EXPECT_EQ(job(jobid)["stat"], kill ? 7 : 21);
        EXPECT_EQ(attachedTo(kProjects), json::array({self}));
    }
    // Starting a second hand-over of a container while one runs is refused.
    json first = harness->startHandoff(dorvex, "HOST-TWO", self, kProjects, "pull");
    ASSERT_EQ(first["result"], 0);
    EXPECT_TRUE(harness->startHandoff(dorvex, "HOST-TWO", self, kProjects, "pull").contains("error"));
}

// Each kind of hand-over between this host (which starts it) and a second real host: the steps
// each host is sent, who confirms, and where the container ends, for a clean run, a decline and a
// time-out.
TEST_F(TwoHosts, EveryKindRunsItsOwnStepsAndEndsWithItsHolders)
{
    enum End { Clean, Decline, Timeout };
    using Hosts = std::set<std::string>;
    const std::string two = "HOST-TWO";
    struct Step {
        bool self;  // the event goes to this host, else to the second host
        uint16_t code;
    };
    struct Kind {
        const char* type;
        bool selfGives;
        Hosts before, after;
        bool readOnlyAfter;
        std::vector<Step> steps;  // of a clean run, in order
    };
    const std::vector<Kind> kinds = {
        {"push", true, {self}, {two}, false, {{false, kNotify}, {true, kEject}, {false, kAccept}}},
        {"pull", false, {two}, {self}, false, {{false, kNotify}, {false, kConfirm}, {false, kEject}, {true, kAccept}}},
        {"share", true, {self}, {self, two}, true, {{false, kNotify}, {false, kAccept}}},
        {"unshare", false, {self, two}, {self}, false,
         {{false, kNotify}, {false, kConfirm}, {false, kEject}, {true, kAccept}}},
        {"take", false, {two}, {self}, false, {{false, kNotify}, {false, kEject}, {true, kAccept}}},
        {"request", false, {two}, {self, two}, true, {{false, kNotify}, {false, kConfirm}, {true, kAccept}}},
    };
    addSecondHost("none");
    iok::mach_port_t mainTwo = iok::IOMainPortForHost("HOST-TWO", "studio");
    iok::io_connect_t conTwo = openDevice(dorvex, mainTwo);
    ASSERT_NE(conTwo, 0u);
    for (End outcome : {Clean, Decline, Timeout}) {
        for (const Kind& k : kinds) {
            bool confirms = std::any_of(k.steps.begin(), k.steps.end(), [](Step s) { return s.code == kConfirm; });
            if (outcome == Decline && !confirms)
                continue;  // nobody is asked
            SCOPED_TRACE(std::string(k.type) + (outcome == Clean ? " clean" : outcome == Decline ? " declined" : " timed out"));
            attachOnly(kProjects, k.before);
            bool readOnlyBefore = writeProtected(kProjects);
            HostEvents a(dorvex, 1, iok::kIOMainPortDefault), b(dorvex, 2, mainTwo);
            ASSERT_TRUE(a.listening() && b.listening());
            Outcome start = send(driver_cmd_handoff_container, con, 1, kProjects,
                                  document(k.type, outcome == Timeout ? "500ms" : "", k.selfGives));
            ASSERT_EQ(start.status, 0);
            uint32_t jobid = start.cdw0;
            // Walk the steps: each host answers its event with its own command, the way the kind
            // asks; a decline answers the confirm with "deny", a time-out leaves the second step.
            std::vector<uint16_t> toSelf, toTwo;
            size_t count = outcome == Clean ? k.steps.size() : 0;
            if (outcome == Timeout)
                count = 2;
            for (size_t i = 0; i < k.steps.size(); ++i) {
                const Step& step = k.steps[i];
                if (outcome == Decline && i > 0 && k.steps[i - 1].code == kConfirm)
                    break;
                if (outcome != Decline && i == count)
                    break;
                HostEvent e{};
                ASSERT_TRUE((step.self ? a : b).next(step.code, &e)) << step.code;
                (step.self ? toSelf : toTwo).push_back(step.code);
                if (outcome == Timeout && i == 1)
                    break;
                std::string doc = answerDocument(e.lid);
                auto cmd = step.code == kNotify ? driver_cmd_handoff_notify
                         : step.code == kEject ? driver_cmd_handoff_eject
                         : step.code == kAccept ? driver_cmd_handoff_accept
                         : outcome == Decline ? driver_cmd_handoff_decline : driver_cmd_handoff_confirm;
                EXPECT_EQ(send(cmd, step.self ? con : conTwo, step.self ? 1 : 2, jobid, doc).status, 0);
            }
            if (outcome == Timeout)
                harness->tickJobs(600);
            json j = job(jobid);
            EXPECT_EQ(j["state"], "JS_FINI");
            EXPECT_EQ(j["stat"], outcome == Clean ? 0 : outcome == Decline ? 21 : 25);
            EXPECT_TRUE(a.next(kJobDone) && b.next(kJobDone));
            EXPECT_EQ(handoffCodes(a), toSelf);
            EXPECT_EQ(handoffCodes(b), toTwo);
            json after = json::array();
            for (const std::string& h : outcome == Clean ? k.after : k.before)
                after.push_back(h);
            EXPECT_EQ(attachedTo(kProjects), after);
            EXPECT_EQ(writeProtected(kProjects), outcome == Clean ? k.readOnlyAfter : readOnlyBefore);
        }
    }
    iok::IOServiceClose(conTwo);
}

// Sharing with every host: this host holds a writable container that the scripted second host
// pulls; it answers by sharing with the device's other hosts, itself included, before confirming.
// The shares run beside each other and beside the waiting pull; another push of it conflicts.
TEST_F(TwoHosts, ShareWithAllRunsBesideTheWaitingPull)
{
    addSecondHost("confirm");
    struct Target {
        std::string host;
        uint16_t cntlid;
        iok::io_connect_t con;
    };
    std::vector<Target> targets = {{self, 1, con}};
    for (auto [host, port] : {std::pair<std::string, int>{"HOST-THREE", 3}, {"HOST-FOUR", 4}}) {
        ASSERT_FALSE(harness->addScriptedHost(dorvex, host, host, port, "none").contains("error"));
        iok::io_connect_t c = openDevice(dorvex, iok::IOMainPortForHost(host, host));
        ASSERT_NE(c, 0u);
        targets.push_back({host, static_cast<uint16_t>(port), c});
    }
    ASSERT_FALSE(writeProtected(kProjects));
    HostEvents a(dorvex, 1, iok::kIOMainPortDefault);
    json pull = harness->startHandoff(dorvex, "HOST-TWO", self, kProjects, "pull");
    ASSERT_EQ(pull["result"], 0) << pull.dump();
    uint32_t pullId = pull["jobid"];
    HostEvent e{};
    ASSERT_TRUE(a.next(kNotify, &e));
    EXPECT_EQ(send(driver_cmd_handoff_notify, con, 1, pullId, answerDocument(e.lid)).status, 0);
    ASSERT_TRUE(a.next(kConfirm));

    // The shares, to every host but the one that asked: this one and the two others.
    std::vector<uint32_t> shares;
    for (const Target& t : targets) {
        std::string doc = json{{"arg", {{"type", "share"}, {"nsid", kProjects}, {"api", 1}}},
                               {"src", {{"cntlid", 1}, {"hostid", self}}},
                               {"dst", {{"cntlid", t.cntlid}, {"hostid", t.host}}}}.dump();
        Outcome share = send(driver_cmd_handoff_container, con, 1, kProjects, doc);
        ASSERT_EQ(share.status, 0) << t.host;
        shares.push_back(share.cdw0);
    }
    for (uint32_t id : shares)
        EXPECT_EQ(job(id)["state"], "JS_BUSY");
    EXPECT_EQ(send(driver_cmd_handoff_container, con, 1, kProjects, document("push")).status, 0x0E06);

    // Each target takes up its share with its own commands.
    for (size_t i = 0; i < targets.size(); ++i) {
        std::string doc = answerDocument(static_cast<uint8_t>(job(shares[i])["log"]));
        EXPECT_EQ(send(driver_cmd_handoff_notify, targets[i].con, targets[i].cntlid, shares[i], doc).status, 0);
        EXPECT_EQ(send(driver_cmd_handoff_accept, targets[i].con, targets[i].cntlid, shares[i], doc).status, 0);
        EXPECT_EQ(job(shares[i])["stat"], 0);
    }
    std::set<std::string> holders = {self, "HOST-THREE", "HOST-FOUR"};
    EXPECT_EQ(attachedTo(kProjects), json(holders));
    EXPECT_TRUE(writeProtected(kProjects));
    EXPECT_FALSE(job(pullId).contains("done"));  // still waiting for this host's answer
    for (size_t i = 1; i < targets.size(); ++i)
        iok::IOServiceClose(targets[i].con);
}

TEST_F(DeviceCommands, ScrubSuspendsResumesAndFinishes)
{
    HostEvents a(dorvex, 1, iok::kIOMainPortDefault);
    Result start;
    driver_cmd_start_job(con, 1, "scrub", Result::cb, &start);
    ASSERT_TRUE(start.wait());
    ASSERT_EQ(start.status, 0);
    uint32_t id = start.cdw0;
    auto scrub = [&] { return harness->jobs(dorvex)[std::to_string(id)]; };
    auto mode = [&](uint32_t m) {
        Result r;
        driver_cmd_job_kill(con, 1, id, m, Result::cb, &r);
        EXPECT_TRUE(r.wait());
        return r.status;
    };
    EXPECT_EQ(scrub()["state"], "JS_INIT");
    harness->tickJobs(100);
    EXPECT_EQ(scrub()["state"], "JS_BUSY");
    harness->tickJobs(15000);
    json busy = scrub();
    int64_t live = busy["info"]["live"], todo = busy["info"]["todo"];
    EXPECT_GT(live, 0);
    EXPECT_LT(todo, live);
    EXPECT_EQ(busy["info"]["type"], "refresh");
    EXPECT_EQ(busy["info"]["devices"].size(), 12u);
    EXPECT_EQ(busy["info"]["devices"]["SSD1"], "refresh");
    EXPECT_EQ(busy["info"]["devices"]["SSD12"], "refresh");

    EXPECT_EQ(mode(2), 0);
    EXPECT_EQ(scrub()["state"], "JS_IDLE");
    harness->tickJobs(30000);
    EXPECT_EQ(scrub()["info"]["todo"], todo);  // no progress while suspended
    EXPECT_NE(mode(2), 0);                      // already suspended
    EXPECT_EQ(mode(3), 0);
    EXPECT_EQ(scrub()["state"], "JS_BUSY");
    harness->tickJobs(60000);
    json done = scrub();
    EXPECT_EQ(done["state"], "JS_FINI");
    EXPECT_EQ(done["stat"], 0);
    EXPECT_EQ(done["info"]["todo"], 0);
    EXPECT_TRUE(done.contains("done"));
    EXPECT_TRUE(a.next(kJobStart));
    EXPECT_TRUE(a.next(kJobUpdate));
    EXPECT_TRUE(a.next(kJobDone));
    EXPECT_NE(mode(3), 0);  // a finished job takes no more modes
}

TEST_F(DeviceCommands, JobKindsConflictsAndUnknownJobs)
{
    auto start = [&](const char* text) {
        Result r;
        driver_cmd_start_job(con, 1, text, Result::cb, &r);
        EXPECT_TRUE(r.wait());
        return std::pair(r.status, r.cdw0);
    };
    auto [fuSt, fu] = start("fu");
    auto [backupSt, backup] = start("backup-dfu");
    EXPECT_EQ(fuSt | backupSt, 0);
    // A restore runs only in the recovery firmware (RecoveryFirmwareJobs below).
    EXPECT_EQ(start("restore-dfu").first, 0x0E04);
    EXPECT_EQ(start("fu").first, 0x0E06);       // "conflicting job in progress"
    EXPECT_EQ(start("defrag").first, 0x0E04);   // "invalid job"
    EXPECT_EQ(start("scrub sideways").first, 0x0004);
    EXPECT_EQ(start("scrub resilver").first, 0);
    harness->tickJobs(100);
    harness->tickJobs(20000);
    json page = harness->jobs(dorvex);
    for (uint32_t id : {fu, backup}) {
        EXPECT_EQ(page[std::to_string(id)]["state"], "JS_FINI");
        EXPECT_EQ(page[std::to_string(id)]["stat"], 0);
    }
    EXPECT_EQ(page[std::to_string(fu)]["name"], "fu");
    EXPECT_TRUE(page[std::to_string(fu)]["info"].contains("msg"));
    Result stop;
    driver_cmd_job_kill5(con, 1, 9999, Result::cb, &stop);
    ASSERT_TRUE(stop.wait());
    EXPECT_EQ(stop.status, 0x0E04);
}

// The recovery firmware: a backup copies the running version into it, a restore (only in the
// recovery firmware) makes it the running one and restarts the device on slot 1; an armed ending
// ends the next such job with its status and changes nothing, a lost job is accepted and never
// listed.
TEST_F(DeviceCommands, RecoveryFirmwareJobs)
{
    auto start = [&](const char* text) {
        Result r;
        driver_cmd_start_job(con, 1, text, Result::cb, &r);
        EXPECT_TRUE(r.wait());
        return std::pair(r.status, r.cdw0);
    };
    auto device = [&] {
        const json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == dorvex)
                return d;
        return json();
    };
    auto runToEnd = [&] {
        harness->tickJobs(100);
        harness->tickJobs(20000);
    };
    // Restarts the device into the slot and opens its user client afresh.
    auto boot = [&](int slot) {
        ASSERT_TRUE(harness->control({{"op", "firmware.boot"}, {"device", dorvex}, {"slot", slot}}).contains("result"));
        EXPECT_EQ(device()["restarting"], true);
        iok::IOServiceClose(con);
        harness->control({{"op", "restart.return"}, {"device", dorvex}});
        con = openDevice(dorvex);
        ASSERT_NE(con, 0u);
        EXPECT_EQ(device()["slot"], slot);
    };
    const std::string running = device()["version"];
    ASSERT_EQ(device()["recovery"]["version"], running) << "by default the running firmware";
    // The stand-in afresh, with an older recovery firmware.
    auto olderRecovery = [&] {
        iok::IOServiceClose(con);
        harness.reset();
        auto scenario = sim::loadScenario(sim::scenarioPath());
        for (auto& d : scenario["devices"]) {
            d.erase("jobs");
            if (d["platform"] == "quiven-dorvex")
                d["recovery"] = {{"version", "quiven-dorvex-1-0.9-1+R"}, {"fr", "0.9.0"}};
        }
        harness = sim::Harness::start({platform::iokit::TransportKind::InProcess, scenario});
        con = openDevice(dorvex);
        ASSERT_NE(con, 0u);
        EXPECT_EQ(device()["recovery"]["version"], "quiven-dorvex-1-0.9-1+R");
    };

    // A backup that fails changes nothing, one that succeeds copies the running version.
    ASSERT_NO_FATAL_FAILURE(olderRecovery());
    ASSERT_TRUE(harness->control({{"op", "inject"}, {"type", "job"}, {"device", dorvex}, {"name", "backup-dfu"},
                                  {"stat", 5}}).contains("result"));
    auto [failedSt, failed] = start("backup-dfu");
    ASSERT_EQ(failedSt, 0);
    runToEnd();
    EXPECT_EQ(harness->jobs(dorvex)[std::to_string(failed)]["stat"], 5);
    EXPECT_EQ(device()["recovery"]["version"], "quiven-dorvex-1-0.9-1+R");
    auto [backupSt, backup] = start("backup-dfu");
    ASSERT_EQ(backupSt, 0);
    runToEnd();
    EXPECT_EQ(harness->jobs(dorvex)[std::to_string(backup)]["stat"], 0);
    EXPECT_EQ(device()["recovery"]["version"], running);
    EXPECT_EQ(device()["recovery"]["fr"], device()["fr"]);

    // In the recovery firmware a backup is refused; a lost restore is accepted and never listed.
    ASSERT_NO_FATAL_FAILURE(boot(0));
    EXPECT_EQ(start("backup-dfu").first, 0x0E04);
    ASSERT_TRUE(harness->control({{"op", "inject"}, {"type", "job"}, {"device", dorvex}, {"name", "restore-dfu"},
                                  {"lost", true}}).contains("result"));
    auto [lostSt, lost] = start("restore-dfu");
    EXPECT_EQ(lostSt, 0);
    EXPECT_NE(lost, 0u);
    runToEnd();
    EXPECT_FALSE(harness->jobs(dorvex).contains(std::to_string(lost)));
    EXPECT_EQ(device()["slot"], 0);

    // The restore: the recovery's version runs, on slot 1, after a restart.
    ASSERT_NO_FATAL_FAILURE(olderRecovery());
    ASSERT_NO_FATAL_FAILURE(boot(0));
    auto [restoreSt, restore] = start("restore-dfu");
    ASSERT_EQ(restoreSt, 0);
    runToEnd();
    EXPECT_EQ(device()["restarting"], true);
    iok::IOServiceClose(con);
    con = 0;
    harness->control({{"op", "restart.return"}, {"device", dorvex}});
    EXPECT_EQ(device()["slot"], 1);
    EXPECT_EQ(device()["version"], "quiven-dorvex-1-0.9-1+R");
    EXPECT_EQ(device()["fr"], "0.9.0");

    for (const json& refused : {json{{"op", "firmware.boot"}, {"device", dorvex}, {"slot", 2}},
                                json{{"op", "inject"}, {"type", "job"}, {"device", dorvex}, {"name", "fu"}, {"stat", 1}},
                                json{{"op", "inject"}, {"type", "job"}, {"device", dorvex}, {"name", "backup-dfu"}}})
        EXPECT_TRUE(harness->control(refused).contains("error")) << refused.dump();
}
