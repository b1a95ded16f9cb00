// Hand-overs between two hosts of one device and device jobs, end to end: the driver commands
// of this host (and of a second host in the same process, or one the stand-in plays), the
// device's events on each host's port, the job page and where the container ends up.
#include <string>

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
    std::string pushDocument(const std::string& time = "") const
    {
        json arg = {{"type", "push"}, {"nsid", kProjects}, {"api", 1}};
        if (!time.empty())
            arg["time"] = time;
        return json{{"arg", arg},
                    {"src", {{"cntlid", 1}, {"hostid", self}, {"hostname", "desk"}}},
                    {"dst", {{"cntlid", 2}, {"hostid", "HOST-TWO"}, {"hostname", "studio"}}}}
            .dump();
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
    json attachedTo(uint32_t nsid)
    {
        json state = harness->sim().state();
        for (const auto& d : state["devices"])
            if (d["fguid"] == dorvex)
                for (const auto& n : d["namespaces"])
                    if (n["nsid"] == nsid)
                        return n["attached"];
        return nullptr;
    }
    std::string self;
};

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
    std::string doc = pushDocument();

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
    ASSERT_TRUE(b.next(kConfirm));
    EXPECT_EQ(send(driver_cmd_handoff_busy, two, 2, jobid, doc).status, 0);
    EXPECT_EQ(send(driver_cmd_handoff_confirm, two, 2, jobid, doc).status, 0);
    ASSERT_TRUE(a.next(kEject));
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
    struct Case {
        const char* answer;
        std::string time;
        int stat;
    } cases[] = {{"decline", "", 21}, {"ignore", "500ms", 25}, {"kill", "", 7}};
    addSecondHost("none");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_EQ(harness->control({{"op", "handoff.script"}, {"device", dorvex}, {"host", "HOST-TWO"},
                                    {"answer", c.answer}})["result"], 0);
        HostEvents a(dorvex, 1, iok::kIOMainPortDefault);
        std::string doc = pushDocument(c.time);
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
        EXPECT_EQ(attachedTo(kProjects), json::array({self}));
        EXPECT_TRUE(a.next(kJobDone));
        auto codes = a.codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kEject), 0);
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
    EXPECT_EQ(busy["info"]["devices"]["ssd0"], "refresh");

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
    auto [restoreSt, restore] = start("restore-dfu");
    EXPECT_EQ(fuSt | backupSt | restoreSt, 0);
    EXPECT_EQ(start("fu").first, 0x0E06);       // "conflicting job in progress"
    EXPECT_EQ(start("defrag").first, 0x0E04);   // "invalid job"
    EXPECT_EQ(start("scrub sideways").first, 0x0004);
    EXPECT_EQ(start("scrub resilver").first, 0);
    harness->tickJobs(100);
    harness->tickJobs(20000);
    json page = harness->jobs(dorvex);
    for (uint32_t id : {fu, backup, restore}) {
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
