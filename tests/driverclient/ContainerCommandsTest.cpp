// The driver client's commands on one container, through the real device client against the
// in-process stand-in: which of them need the device attached, the forced log captures after a
// delete and a rename, the verify without a command, the attach's absent isDevice, the key
// backup, the remount's detach scope and its failures, busy volumes, and no password in the log.
#include "DriverClientFixture.h"

#include "device/StorageError.h"
#include "foundation/host/HostInfo.h"
#include "logpages/NSInfo.h"
#include "telemetry/logs/LoggerService.h"

#include <algorithm>

namespace container_commands_test {

using quiven::DriverError;
using quiven::ErrorCompletion;
using quiven::LocalizedError;
using quiven::LoggerService;
using quiven::VorcastTrigger;
using json = nlohmann::json;

namespace {

using Error = std::optional<LocalizedError>;
// The scenario gives this text to Locked and Shared as their password, and passwordLogged searches
// the log for it. It must stay a text that no ordinary log line would contain.
constexpr const char* kPassword = "Sesame-4711";

// A text completion made an error completion.
quiven::DriverClient::TextCompletion text(ErrorCompletion done)
{
    // The text is dropped unread, so a test that goes through this wrapper learns whether an error
    // came and nothing about the value.
    return [done](std::optional<std::string>, Error e) { done(std::move(e)); };
}

// Every forced capture the service is asked for, with whether it came on the driver queue.
class CaptureLog {
public:
    // readRecords is false for two reasons: the hook ran on the driver queue and did not try, or
    // the getter had no value.
    struct Entry {
        std::string fguid;
        VorcastTrigger trigger;
        std::string reason;
        bool onDriverQueue;
        bool readRecords;
    };
    // The hook keeps a bare pointer to this object, so the log must stay where it is until its
    // destructor has taken the hook out again.
    void install()
    {
        LoggerService::shared().setForcedCaptureHook([this](const LoggerService::ForcedCapture& c) {
            // A capture without a client gives false here too. It is readRecords that tells a
            // capture off the queue from one that had no client at all.
            bool onQueue = c.driverClient && c.driverClient->notificationQueue().isCurrent();
            // What the real capture reads: the synchronous getters, which stop the program on the queue.
            bool read = !onQueue && c.driverClient && c.driverClient->getFWInfoForDevice(c.fguid).has_value();
            // The lock is taken after the records are read, so the synchronous getter never runs
            // while m_ is held.
            std::lock_guard l(m_);
            entries_.push_back({c.fguid, c.trigger, c.reason, onQueue, read});
            cv_.notify_all();
        });
    }
    // An empty hook replaces the one that points here. As a member of the derived fixture this log
    // goes before the DriverClientFixture part does, so the hook is out by then.
    ~CaptureLog() { LoggerService::shared().setForcedCaptureHook({}); }
    bool waitForCount(size_t n)
    {
        // The predicate is tested before the first wait, so captures that came before this call
        // count. It asks for at least n; a test that must exclude a surplus compares the size of
        // entries() itself.
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(10), [&] { return entries_.size() >= n; });
    }
    std::vector<Entry> entries() const
    {
        // The copy is made under the lock, so a test can walk it while the hook goes on appending.
        std::lock_guard l(m_);
        return entries_;
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<Entry> entries_;
};

class ContainerCommands : public DriverClientFixture {
protected:
    // The Dorvex with containers of every protection, one of them also on a second host.
    static json containerScenario()
    {
        return scenario([](json& s) {
            s["hosts"].push_back({{"hostid", "h2"}, {"hostname", "Other"}});
            json& d = s["devices"][0];
            d["connections"].push_back({{"host", "h2"}, {"port", 2}});
            // This replaces the containers of the default scenario. pwd 0 is a container without a
            // password, 1 one with the password beside it, and 2 one that inherits. Spare is
            // attached nowhere, so it can be deleted without a detach, and the busy volume of Held
            // refuses its unmount.
            d["namespaces"] = json::array({
                {{"name", "Open"}, {"size", 1000000000}, {"pwd", 0}, {"attached", {"self"}},
                 {"volumes", {{{"name", "Open"}, {"kind", "apfs"}}}}},
                {{"name", "Locked"}, {"size", 1000000000}, {"pwd", 1}, {"password", kPassword}, {"attached", {"self"}},
                 {"volumes", {{{"name", "Locked"}, {"kind", "apfs"}}}}},
                {{"name", "Shared"}, {"size", 1000000000}, {"pwd", 1}, {"password", kPassword},
                 {"attached", {"self", "h2"}}},
                {{"name", "Inherit"}, {"size", 1000000000}, {"pwd", 2}, {"attached", {"self"}}},
                {{"name", "Spare"}, {"size", 1000000000}, {"pwd", 0}},
                {{"name", "Held"}, {"size", 1000000000}, {"pwd", 0}, {"attached", {"self"}},
                 {"volumes", {{{"name", "Held"}, {"kind", "apfs"}, {"busy", true}}}}},
            });
        });
    }
    void SetUp() override
    {
        // The hook is in place before the client starts, so a capture made during the start would
        // be recorded as well and would upset the counts.
        captures.install();
        start(containerScenario());
        settle();
        // The document needs a name of its own: a range-for over a member of the returned
        // temporary would walk a destroyed object.
        const json device = deviceState(kDorvex);
        for (const auto& n : device["namespaces"])
            guids[n["name"]] = n["nguid"];
    }

    static Error wait(const std::function<void(ErrorCompletion)>& call)
    {
        // The promise is shared because completions are copied, as text() does, and a promise
        // cannot be. A completion that came twice would throw std::future_error from its second
        // set_value.
        auto p = std::make_shared<std::promise<Error>>();
        auto f = p->get_future();
        call([p](Error e) { p->set_value(std::move(e)); });
        EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return f.get();
    }
    json deviceState(const std::string& fguid)
    {
        const json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == fguid)
                return d;
        return nullptr;
    }
    json container(const std::string& name)
    {
        const json device = deviceState(kDorvex);
        for (const auto& n : device["namespaces"])
            if (n["name"] == name)
                return n;
        return nullptr;
    }
    std::set<std::string> hostsOf(const std::string& name)
    {
        std::set<std::string> hosts;
        // The state names this host by its id, which differs between machines. It is turned into
        // "self", so Shared, held by this id and h2, gives {"self", "h2"}.
        const std::string self = quiven::kextHostID().value_or("");
        const json record = container(name);
        for (const auto& h : record["attached"])
            hosts.insert(h == self ? "self" : h.get<std::string>());
        return hosts;
    }
    // The requests the device received for the container since the log was cleared.
    size_t requestsFor(const std::string& name)
    {
        // The container must still exist under this name, since a null record has no nsid to
        // convert and get throws. After a rename the new name has to be passed.
        uint32_t nsid = container(name)["nsid"].get<uint32_t>();
        auto all = harness->requests().all();
        return std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.nsid == nsid; });
    }
    bool passwordLogged() const
    {
        for (const auto& r : log.records())
            if (r.message.find(kPassword) != std::string::npos)
                return true;
        return false;
    }

    CaptureLog captures;
    // Filled once in SetUp, so a renamed container stays under its old name here. operator[]
    // inserts an empty id for a misspelt name, and the command would then run with that.
    std::map<std::string, std::string> guids;
};

// One row for the two tests that run every member. The name must match the start of the logged
// line exactly, because missingLine builds the expected text from it; call takes the device's
// fguid first and the container's nguid second.
struct Member {
    const char* name;
    // True when the member answers deviceDNE for a device that is known but not attached; false
    // when it goes on to the device client and fails there.
    bool needsAttachment;
    bool shortLine;  // "no device with fguid" rather than "no attached device with fguid"
    std::function<void(quiven::DriverClient&, const std::string&, const std::string&, ErrorCompletion)> call;
};

// The thirteen members in the order the class declares them, each answering an error.
const std::vector<Member>& members()
{
    using C = quiven::DriverClient;
    static const std::vector<Member> list = {
        {"deleteContainerOnDevice", true, false,
         [](C& c, auto& f, auto& n, ErrorCompletion d) { c.deleteContainerOnDevice(f, n, text(d)); }},
        {"attachContainerOnDevice", true, false,
         [](C& c, auto& f, auto& n, ErrorCompletion d) {
             c.attachContainerOnDevice(f, n, kPassword, std::nullopt, false, text(d));
         }},
        {"detachContainerOnDevice", true, false,
         [](C& c, auto& f, auto& n, ErrorCompletion d) { c.detachContainerOnDevice(f, n, text(d)); }},
        {"terminateContainerOnDevice", true, false,
         [](C& c, auto& f, auto& n, ErrorCompletion d) { c.terminateContainerOnDevice(f, n, text(d)); }},
        {"ejectContainerOnDevice", false, true,
         [](C& c, auto& f, auto& n, ErrorCompletion d) { c.ejectContainerOnDevice(f, n, text(d)); }},
        {"mountContainerOnDevice", false, true,
         [](C& c, auto& f, auto& n, ErrorCompletion d) { c.mountContainerOnDevice(f, n, d); }},
        {"remountContainerOnDevice", false, true,
         [](C& c, auto& f, auto& n, ErrorCompletion d) { c.remountContainerOnDevice(f, n, true, kPassword, false, d); }},
        {"changeContainerNameOnDevice", false, false,
         [](C& c, auto& f, auto& n, ErrorCompletion d) {
             c.changeContainerNameOnDevice(f, n, "Renamed", text(d));
         }},
        {"changeContainerPasswordOnDevice", false, false,
         [](C& c, auto& f, auto& n, ErrorCompletion d) {
             c.changeContainerPasswordOnDevice(f, n, kPassword, false, "Other-Sesame-1", text(d));
         }},
        {"verifyContainerPasswordOnDevice", true, false,
         [](C& c, auto& f, auto& n, ErrorCompletion d) {
             c.verifyContainerPasswordOnDevice(f, n, kPassword, false, text(d));
         }},
        {"backupContainerOnDevice", false, false,
         [](C& c, auto& f, auto& n, ErrorCompletion d) {
             // The backup hands over bytes and not a text, so text() does not fit and the bytes
             // are dropped here.
             c.backupContainerOnDevice(f, n, kPassword, false,
                                       [d](std::optional<std::vector<uint8_t>>, Error e) { d(std::move(e)); });
         }},
        {"setContainerWriteProtectionOnDevice", false, false,
         [](C& c, auto& f, auto& n, ErrorCompletion d) { c.setContainerWriteProtectionOnDevice(f, n, true, d); }},
        {"setContainerWeakBindingOnDevice", false, false,
         [](C& c, auto& f, auto& n, ErrorCompletion d) { c.setContainerWeakBindingOnDevice(f, n, true, d); }},
    };
    return list;
}

std::string missingLine(const Member& m, const std::string& fguid)
{
    // For ejectContainerOnDevice and device X this gives "ejectContainerOnDevice: no device with
    // fguid X"; for deleteContainerOnDevice the word "attached" stands before "device".
    return std::string(m.name) + (m.shortLine ? ": no device with fguid " : ": no attached device with fguid ") + fguid;
}

}  // namespace

TEST_F(ContainerCommands, AnUnknownDeviceAnswersDeviceDNEWithEachMembersLine)
{
    // The log is not cleared between the members. That works because each expected line starts
    // with the member's own name.
    for (const Member& m : members()) {
        Error error = wait([&](ErrorCompletion done) { m.call(*client, kUnknown, "nguid", done); });
        // An assertion and not an expectation, because the next line reads through the optional.
        ASSERT_TRUE(error) << m.name;
        EXPECT_TRUE(error->is(DriverError::deviceDNE)) << m.name;
        EXPECT_TRUE(logged(missingLine(m, kUnknown))) << m.name;
    }
    // Several rows pass kPassword, so this also covers what a member logs when it refuses before
    // reaching a device.
    EXPECT_FALSE(passwordLogged());
}

TEST_F(ContainerCommands, OnlyTheAttachedMembersRefuseADeviceThatIsNotAttached)
{
    // A second client that found the Tessuk while its user client could not be opened.
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"open", true}});
    auto second = quiven::DriverClient::create("second", nullptr, false);
    const std::string travel = deviceState(kTessuk)["namespaces"][0]["nguid"];
    // Cleared after the second client exists, so its search for devices is not held against the
    // members.
    harness->requests().clear();
    for (const Member& m : members()) {
        log.clear();
        Error error = wait([&](ErrorCompletion done) { m.call(*second, kTessuk, travel, done); });
        ASSERT_TRUE(error) << m.name;
        // The others reach the device client, which has no running port or no such container.
        EXPECT_EQ(error->is(DriverError::deviceDNE), m.needsAttachment) << m.name << ": " << error->localizedDescription();
        // The comparison works both ways: a member that needs the attachment must log the line,
        // and any other must not.
        EXPECT_EQ(logged(missingLine(m, kTessuk)), m.needsAttachment) << m.name;
    }
    for (const auto& r : harness->requests().all())
        EXPECT_TRUE(r.fguid != kTessuk || r.opcode == 0x02) << "opcode " << int(r.opcode);
    // The queue is copied out before the client goes. The empty block then waits for what the
    // client had already queued, so that nothing of it is left running when the test ends.
    platform::dispatch::Queue queue = second->notificationQueue();
    second.reset();
    queue.sync([] {});
}

TEST_F(ContainerCommands, ADeleteAndARenameStartOneCaptureEachAfterASuccessOnly)
{
    // The two failures come first: a capture started by either would arrive as an extra entry or
    // take the place of the deletion at index 0.
    EXPECT_TRUE(wait([&](ErrorCompletion d) { client->deleteContainerOnDevice(kDorvex, "no-such", text(d)); }));
    EXPECT_TRUE(wait([&](ErrorCompletion d) {
        client->changeContainerNameOnDevice(kDorvex, "no-such", "Other", text(d));
    }));
    EXPECT_FALSE(wait([&](ErrorCompletion d) { client->deleteContainerOnDevice(kDorvex, guids["Spare"], text(d)); }));
    EXPECT_TRUE(container("Spare").is_null());
    // Captures run off the driver queue, so the deletion's is awaited before the rename is sent.
    // Otherwise the two could arrive in either order and the checks by index would not hold.
    ASSERT_TRUE(captures.waitForCount(1));
    EXPECT_FALSE(wait([&](ErrorCompletion d) {
        client->changeContainerNameOnDevice(kDorvex, guids["Open"], "Plans", text(d));
    }));
    ASSERT_TRUE(captures.waitForCount(2));
    auto entries = captures.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].trigger, VorcastTrigger::containerDeletion);
    EXPECT_EQ(entries[1].trigger, VorcastTrigger::containerRename);
    EXPECT_FALSE(container("Plans").is_null());
    for (const auto& e : entries) {
        EXPECT_EQ(e.fguid, kDorvex);
        EXPECT_EQ(e.reason, "PERIODIC_FORCED");
        EXPECT_FALSE(e.onDriverQueue);
        EXPECT_TRUE(e.readRecords);
    }
    EXPECT_TRUE(logged("captureForcedPeriodicLogs: PERIODIC_FORCED capture of " + std::string(kDorvex) +
                       " for CONTAINER_DELETION"));
}

TEST_F(ContainerCommands, VerifyOfAnUnprotectedOrInheritedContainerSendsNothing)
{
    // The skipped command rests on the client knowing that the password is inherited, so that is
    // established first.
    ASSERT_TRUE(client->isContainerPasswordInherited(kDorvex, guids["Inherit"]));
    for (const char* name : {"Open", "Inherit"})
        for (std::optional<std::string> password : {std::optional<std::string>(), std::optional<std::string>("wrong")}) {
            // Cleared in each of the four rounds, so a count of 0 speaks for this call alone. Even
            // "wrong" brings no error, since nothing is compared.
            harness->requests().clear();
            EXPECT_FALSE(wait([&](ErrorCompletion d) {
                client->verifyContainerPasswordOnDevice(kDorvex, guids[name], password, false, text(d));
            })) << name;
            EXPECT_EQ(requestsFor(name), 0u) << name;
        }
    // A container of its own password is asked about.
    Error wrong = wait([&](ErrorCompletion d) {
        client->verifyContainerPasswordOnDevice(kDorvex, guids["Locked"], "wrong", false, text(d));
    });
    ASSERT_TRUE(wrong);
    EXPECT_TRUE(wrong->is(DriverError::incorrectPassword));
    EXPECT_FALSE(wait([&](ErrorCompletion d) {
        client->verifyContainerPasswordOnDevice(kDorvex, guids["Locked"], kPassword, false, text(d));
    }));
    EXPECT_FALSE(passwordLogged());
}

TEST_F(ContainerCommands, AttachWithoutIsDeviceIsAnAttachWithTheContainersPassword)
{
    for (std::optional<bool> isDevice : {std::optional<bool>(), std::optional<bool>(false)}) {
        // Locked starts out attached, and each round ends with it attached again, which is what
        // lets the next detach succeed.
        ASSERT_FALSE(wait([&](ErrorCompletion d) { client->detachContainerOnDevice(kDorvex, guids["Locked"], text(d)); }));
        EXPECT_EQ(hostsOf("Locked"), std::set<std::string>{});
        EXPECT_FALSE(wait([&](ErrorCompletion d) {
            client->attachContainerOnDevice(kDorvex, guids["Locked"], kPassword, isDevice, false, text(d));
        }));
        EXPECT_EQ(hostsOf("Locked").size(), 1u);
    }
    // As the device's password the same text is refused.
    ASSERT_FALSE(wait([&](ErrorCompletion d) { client->detachContainerOnDevice(kDorvex, guids["Locked"], text(d)); }));
    EXPECT_TRUE(wait([&](ErrorCompletion d) {
        client->attachContainerOnDevice(kDorvex, guids["Locked"], kPassword, true, false, text(d));
    }));
    EXPECT_FALSE(passwordLogged());
}

TEST_F(ContainerCommands, TheKeyBackupIs4096Bytes)
{
    auto p = std::make_shared<std::promise<std::pair<std::optional<std::vector<uint8_t>>, Error>>>();
    auto f = p->get_future();
    client->backupContainerOnDevice(kDorvex, guids["Locked"], kPassword, false,
                                    [p](std::optional<std::vector<uint8_t>> bytes, Error e) {
                                        p->set_value({std::move(bytes), std::move(e)});
                                    });
    // This has to stop the test, since get() on an answer that never came would block.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto [bytes, error] = f.get();
    ASSERT_FALSE(error) << error->localizedDescription();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 4096u);
    EXPECT_FALSE(passwordLogged());
}

TEST_F(ContainerCommands, RemountReadOnlyDetachesThisHostOnlyWritableEveryHost)
{
    // Shared starts on this host and h2. Finding h2 still there shows that it was never detached,
    // while this host was detached and attached again.
    ASSERT_FALSE(wait([&](ErrorCompletion d) {
        client->remountContainerOnDevice(kDorvex, guids["Shared"], true, kPassword, false, d);
    }));
    EXPECT_EQ(hostsOf("Shared"), (std::set<std::string>{"self", "h2"}));
    EXPECT_EQ(container("Shared")["settings"]["writeProtected"], true);

    // This goes on from the state the first remount left. All hosts are detached but only this one
    // is attached again, so h2 is gone.
    ASSERT_FALSE(wait([&](ErrorCompletion d) {
        client->remountContainerOnDevice(kDorvex, guids["Shared"], false, kPassword, false, d);
    }));
    EXPECT_EQ(hostsOf("Shared"), std::set<std::string>{"self"});
    EXPECT_EQ(container("Shared")["settings"]["writeProtected"], false);
    EXPECT_FALSE(passwordLogged());
}

TEST_F(ContainerCommands, ARefusedWriteProtectionAttachesTheContainerAgain)
{
    // The detach's eject first records the volume's path and fill level (two Set Features the
    // eject does not wait on); the third is the write protection.
    for (int i = 0; i < 3; ++i)
        harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"opcode", 0x09}});
    // The three injected failures are used up here, two by the eject and one by the write
    // protection. If the eject sent another number of Set Features, the loop count would have to
    // follow.
    Error error = wait([&](ErrorCompletion d) {
        client->remountContainerOnDevice(kDorvex, guids["Locked"], true, kPassword, false, d);
    });
    ASSERT_TRUE(error);
    EXPECT_TRUE(logged("remountContainerOnDevice: wp=true failed: " + error->localizedDescription()));
    EXPECT_EQ(hostsOf("Locked"), std::set<std::string>{"self"});
    EXPECT_EQ(container("Locked")["settings"]["writeProtected"], false);

    // A refused final attach (the wrong password) answers its own error and is logged.
    Error attach = wait([&](ErrorCompletion d) {
        // No injected failure is left by now, so the write protection goes through and the attach
        // is the step that fails.
        client->remountContainerOnDevice(kDorvex, guids["Locked"], true, "wrong", false, d);
    });
    ASSERT_TRUE(attach);
    EXPECT_TRUE(attach->is(DriverError::incorrectPassword));
    EXPECT_TRUE(logged("remountContainerOnDevice: attach failed: " + attach->localizedDescription()));
    EXPECT_FALSE(passwordLogged());
}

TEST_F(ContainerCommands, ABusyVolumeStopsDetachAndTerminateBeforeTheirCommand)
{
    harness->requests().clear();
    Error detach = wait([&](ErrorCompletion d) { client->detachContainerOnDevice(kDorvex, guids["Held"], text(d)); });
    Error terminate = wait([&](ErrorCompletion d) { client->terminateContainerOnDevice(kDorvex, guids["Held"], text(d)); });
    for (const Error& e : {detach, terminate}) {
        ASSERT_TRUE(e);
        // The error names the volume, which in the scenario has the same name as its container.
        EXPECT_TRUE(e->is(quiven::StorageError::unmountFailed("Held")));
    }
    // Neither the terminate nor the detach went out.
    for (const auto& r : harness->requests().all())
        EXPECT_TRUE(r.opcode != 0x15 && r.selector != 7) << int(r.opcode) << "/" << r.selector;
    EXPECT_EQ(hostsOf("Held"), std::set<std::string>{"self"});
}

}  // namespace container_commands_test
