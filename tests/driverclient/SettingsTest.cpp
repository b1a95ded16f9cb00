// The device settings through the driver client against the stand-in, one table of the fourteen
// members: what reaches the device for each (and the refresh that follows), what a GUID without
// an attached device and a device without a running port give, the rename's forced log capture
// and a name too long for its page. No password reaches the log.
#include "DriverClientFixture.h"
#include "MainThread.h"

#include "deviceapi/DriverError.h"
#include "driverclient/DriverClient.h"
#include "telemetry/logs/LoggerService.h"

#include <QCoroTask>

#include <fmt/format.h>

#include <cstring>

using quiven::DriverError;
using quiven::ErrorCompletion;
using quiven::LocalizedError;
using quiven::LoggerService;
using quiven::VorcastTrigger;
using json = nlohmann::json;
using Error = std::optional<LocalizedError>;

namespace {

// ORed with the feature number in dword 10, so a rename is expected as 0x80000000 | 0xC2 =
// 0x800000C2.
constexpr uint32_t kSave = 0x80000000u;  // Set Features: the value is kept across power cycles

// Wall-clock milliseconds since 1970. checkPod compares the word the device received against this
// same clock.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class Settings : public DriverClientFixture {
protected:
    // One row of the table: how to make the call, and the single command it must put on the wire.
    // The tests without a reachable device use only the name and the call.
    struct Member {
        const char* name;  // the base name of its log lines
        std::function<Error(const std::string& fguid)> call;
        uint8_t opcode;
        // A row that gives one value, such as {2}, leaves dword 11 zero, and the test compares
        // that zero too.
        std::array<uint32_t, 2> cdw;  // dwords 10 and 11
        // Looks at the command's payload; left empty, the payload is not examined.
        std::function<void(const sim::RequestRecord&)> check = {};
        // Set when the device itself turns the command down. The command is still expected to be
        // sent once and to be followed by a refresh.
        std::optional<DriverError> refusal = {};
    };

    void SetUp() override
    {
        startMainThread();
        // The hook lives in a shared service and holds a bare pointer to this fixture, so TearDown
        // has to take it out again.
        LoggerService::shared().setForcedCaptureHook([this](const LoggerService::ForcedCapture& c) {
            std::lock_guard l(captureMutex);
            captures.push_back({c.fguid, c.trigger});
            captureSeen.notify_all();
        });
    }
    void TearDown() override
    {
        // Goes before the base teardown, so that a late capture cannot call into a fixture that is
        // being taken apart.
        LoggerService::shared().setForcedCaptureHook({});
        DriverClientFixture::TearDown();
    }

    // Blocks until the task ends and turns its result into the shape completed() returns: empty
    // for success, otherwise the error. The table can then treat both call styles alike.
    static Error awaited(quiven::Awaited<void> task)
    {
        auto result = QCoro::waitFor(std::move(task));
        return result ? Error() : Error(result.error());
    }
    // Runs the completion-handler form and waits for its answer, also checking that the handler is
    // called on the client's notification queue. The handler shares ownership of the promise, so
    // the promise lasts as long as either side needs it.
    Error completed(const std::function<void(ErrorCompletion)>& start)
    {
        auto promise = std::make_shared<std::promise<Error>>();
        auto queue = client->notificationQueue();
        start([promise, queue](Error error) {
            EXPECT_TRUE(queue.isCurrent());
            promise->set_value(std::move(error));
        });
        auto f = promise->get_future();
        EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return f.get();
    }

    // In the order the table goes through them on one device: the passwords follow each other
    // and the erase comes last.
    std::vector<Member> members()
    {
        // Local to members(), while the rows run after it has returned. The checks that parse a
        // document therefore capture it by copy with [=]; the [&] rows reach only fixture members
        // through this.
        auto document = [](const sim::RequestRecord& r) { return json::parse(r.text()); };
        // Each row's expectation is what arrives, not what was passed. Both renames expect 4096 in
        // dword 11 although the names have 14 and 9 characters, and the 64-bit 0x100000001 given
        // to setBLEOfDevice shows its low half, 1, there.
        return {
            {"setNameOfDevice",
             [&](const std::string& f) {
                 return completed([&](ErrorCompletion d) { client->setNameOfDevice(f, "Reisebegleiter", d); });
             },
             0x09, {kSave | 0xC2, 4096}, [](const sim::RequestRecord& r) { EXPECT_EQ(r.text(), "Reisebegleiter"); }},
            {"setNameOfDevice", [&](const std::string& f) { return awaited(client->setNameOfDevice(f, "Unterwegs")); },
             0x09, {kSave | 0xC2, 4096}, [](const sim::RequestRecord& r) { EXPECT_EQ(r.text(), "Unterwegs"); }},
            {"set1PODOfDevice",
             [&](const std::string& f) {
                 // Taken before the command starts, as the lower bound for the time checkPod finds
                 // in the payload.
                 podBefore = nowMs();
                 return completed([&](ErrorCompletion d) { client->set1PODOfDevice(f, d); });
             },
             0x09, {kSave | 0xC3, 0}, [&](const sim::RequestRecord& r) { checkPod(r); }},
            {"set1PODOfDevice",
             [&](const std::string& f) {
                 podBefore = nowMs();
                 return awaited(client->set1PODOfDevice(f));
             },
             0x09, {kSave | 0xC3, 0}, [&](const sim::RequestRecord& r) { checkPod(r); }},
            {"setModeOfDevice", [&](const std::string& f) { return awaited(client->setModeOfDevice(f, 2)); }, 0x09,
             {kSave | 0xD6, 2}},
            {"setActivityOfDevice", [&](const std::string& f) { return awaited(client->setActivityOfDevice(f, false)); },
             0x09, {kSave | 0xD5, 0}},
            {"setBatteryOfDevice", [&](const std::string& f) { return awaited(client->setBatteryOfDevice(f, true)); },
             0x09, {kSave | 0xD3, 1}},
            {"setLostOfDevice", [&](const std::string& f) { return awaited(client->setLostOfDevice(f, true)); }, 0x09,
             {kSave | 0xD1, 1}},
            {"setMuteOfDevice", [&](const std::string& f) { return awaited(client->setMuteOfDevice(f, true)); }, 0x09,
             {kSave | 0xD2, 1}},
            {"setSidelightOfDevice",
             [&](const std::string& f) { return awaited(client->setSidelightOfDevice(f, false)); }, 0x09,
             {kSave | 0xD9, 0}},
            {"setBLEOfDevice", [&](const std::string& f) { return awaited(client->setBLEOfDevice(f, 9, 0x100000001ull)); },
             0xCC, {9, 1}},
            {"setPasswordOfDevice",
             [&](const std::string& f) { return awaited(client->setPasswordOfDevice(f, "first-secret")); }, 0xE7, {2},
             [=](const sim::RequestRecord& r) {
                 // The overload without a current password sends an empty one, which fits a device
                 // that has none yet.
                 EXPECT_EQ(document(r)["current_password"], "");
                 EXPECT_EQ(document(r)["new_password"], "first-secret");
             }},
            {"setPasswordOfDevice",
             [&](const std::string& f) {
                 // The device holds "first-secret" from the row before, so "not-it" is refused and
                 // the password stays as it was. The next row depends on that.
                 return completed(
                     [&](ErrorCompletion d) { client->setPasswordOfDevice(f, "not-it", "second-secret", d); });
             },
             0xE7, {2}, {}, DriverError::incorrectPassword},
            {"setPasswordOfDevice",
             [&](const std::string& f) {
                 // Succeeds and leaves "second-secret" on the device, which the erase then has to
                 // present.
                 return completed(
                     [&](ErrorCompletion d) { client->setPasswordOfDevice(f, "first-secret", "second-secret", d); });
             },
             0xE7, {2},
             [=](const sim::RequestRecord& r) {
                 EXPECT_EQ(document(r)["current_password"], "first-secret");
                 EXPECT_EQ(document(r)["new_password"], "second-secret");
             }},
            {"eraseDevice", [&](const std::string& f) { return awaited(client->eraseDevice(f, "second-secret")); },
             0xE5, {1}, [=](const sim::RequestRecord& r) { EXPECT_EQ(document(r)["current_password"], "second-secret"); }},
        };
    }

    void checkPod(const sim::RequestRecord& r)
    {
        // Fatal, because the copy below reads eight bytes from the payload.
        ASSERT_GE(r.data.size(), 8u);
        uint64_t word = 0;
        std::memcpy(&word, r.data.data(), 8);
        // The host's time when the command started, in 48 bits.
        EXPECT_EQ(word >> 48, 0u);
        // The lower bound was stored by the row's call and the upper bound is read now, so the
        // word must lie between the two moments.
        EXPECT_GE(int64_t(word), podBefore);
        EXPECT_LE(int64_t(word), nowMs());
    }
    // The device's commands other than page reads.
    std::vector<sim::RequestRecord> commands(const std::string& fguid)
    {
        // Keeps the order of arrival, so a caller that cleared the requests first can take entry 0
        // as its own command.
        std::vector<sim::RequestRecord> out;
        for (const auto& r : harness->requests().all())
            if (r.fguid == fguid && r.selector == 4 && r.opcode != 0x02)
                out.push_back(r);
        return out;
    }
    // Whether the device's hardware page was read after its last command: the refresh.
    bool refreshedAfterCommand(const std::string& fguid)
    {
        // Each command resets the flag, so only a 0xD7 read after the last one counts. Read,
        // command gives false; command, read gives true; command, read, command gives false again.
        auto all = harness->requests().all();
        bool command = false, read = false;
        for (const auto& r : all) {
            if (r.fguid != fguid || r.selector != 4)
                continue;
            if (r.opcode != 0x02) {
                command = true;
                read = false;
            } else if (command && (r.cdw[0] & 0xFF) == 0xD7) {
                read = true;
            }
        }
        return read;
    }
    // Returns whatever has been captured once there are n entries or ten seconds have passed. The
    // caller has to check the size, which also reveals captures beyond n.
    std::vector<std::pair<std::string, VorcastTrigger>> capturesAfter(size_t n)
    {
        std::unique_lock l(captureMutex);
        captureSeen.wait_for(l, std::chrono::seconds(10), [&] { return captures.size() >= n; });
        return captures;
    }

    int64_t podBefore = 0;
    // Guards captures, which the hook fills and the test reads while waiting.
    std::mutex captureMutex;
    std::condition_variable captureSeen;
    std::vector<std::pair<std::string, VorcastTrigger>> captures;
};

TEST_F(Settings, EachMemberReachesTheDeviceThenARefresh)
{
    // A Tessuk without a device password: its first one is set from none.
    start(scenario([](nlohmann::json& s) { s["devices"][1].erase("password"); }));
    for (const Member& m : members()) {
        SCOPED_TRACE(m.name);
        // Cleared for each row, so the count of one below covers this call alone.
        harness->requests().clear();
        Error error = m.call(kTessuk);
        if (m.refusal) {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->is(*m.refusal)) << error->localizedDescription();
        } else {
            // The message is evaluated only when the expectation fails, and then there is an error
            // to describe.
            EXPECT_FALSE(error) << error->localizedDescription();
        }
        auto sent = commands(kTessuk);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].opcode, m.opcode);
        EXPECT_EQ(sent[0].cdw[0], m.cdw[0]);
        EXPECT_EQ(sent[0].cdw[1], m.cdw[1]);
        if (m.check)
            m.check(sent[0]);
        // The refresh comes after the answer, hence the polling. Waiting here also keeps this
        // row's page read from being taken for the next row's refresh.
        EXPECT_TRUE(eventually([&] { return refreshedAfterCommand(kTessuk); }));
    }
    // Checked after all rows, so the refused password change is covered as well.
    for (const auto& r : log.records())
        for (const char* secret : {"first-secret", "second-secret", "not-it"})
            EXPECT_EQ(r.message.find(secret), std::string::npos) << r.message;
}

TEST_F(Settings, WithoutAnAttachedDeviceNothingIsSent)
{
    start();
    plugUnattached(kTessuk);
    settle();
    harness->requests().clear();
    for (const Member& m : members()) {
        SCOPED_TRACE(m.name);
        // A GUID the client does not know and a device plugged in but not attached must get the
        // same error and the same log line.
        for (const char* fguid : {kUnknown, kTessuk}) {
            Error error = m.call(fguid);
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->is(DriverError::deviceDNE));
            EXPECT_TRUE(logged(fmt::format("{}: no attached device with fguid {}", m.name, fguid)));
        }
    }
    EXPECT_TRUE(commands(kTessuk).empty());
}

TEST_F(Settings, WithoutARunningPortTheDeviceClientRefuses)
{
    start(scenario([](json& s) { s["devices"][1]["connections"][0]["state"] = "PS_LINK"; }));
    settle();
    harness->requests().clear();
    for (const Member& m : members()) {
        SCOPED_TRACE(m.name);
        Error error = m.call(kTessuk);
        ASSERT_TRUE(error);
        // driverDNE rather than deviceDNE shows that the driver client found the attached device
        // and the refusal came from further down.
        EXPECT_TRUE(error->is(DriverError::driverDNE));
    }
    // Gives a refresh started by mistake time to show up in the requests before they are examined.
    settle();
    // Neither a command nor the page reads of a refresh.
    for (const auto& r : harness->requests().all())
        EXPECT_NE(r.fguid, kTessuk) << "selector " << r.selector << " opcode " << int(r.opcode);
}

TEST_F(Settings, ARenameCapturesTheLogsOnlyWhenItSucceeds)
{
    start();
    // A refused rename, and a name that does not fit its page, start no capture.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"opcode", 0x09}})
                  .value("result", -1),
              0);
    // Uses up the injected failure: the later rename to "Atelier" sends the same opcode and must
    // succeed.
    EXPECT_TRUE(awaited(client->setNameOfDevice(kDorvex, "Refused")));
    // Drops the refused rename's command, so the check for none below concerns only the long name.
    harness->requests().clear();
    // A name of 4096 characters, as long as the page itself, is already too long and is refused
    // before anything is sent.
    Error tooLong = awaited(client->setNameOfDevice(kDorvex, std::string(4096, 'n')));
    ASSERT_TRUE(tooLong);
    EXPECT_TRUE(tooLong->is(DriverError::connectionError(7, 5)));
    EXPECT_TRUE(commands(kDorvex).empty());

    EXPECT_FALSE(awaited(client->setNameOfDevice(kDorvex, "Atelier")));
    auto seen = capturesAfter(1);
    // All three renames name the same device, so the count is what shows that the first two
    // captured nothing.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(std::string(kDorvex), VorcastTrigger::deviceRename));
}

}  // namespace
