// The operation frame through a probe operation of the test's own: the completion form's
// answers and lines for missing clients and devices, the snapshot form's defaults, and the
// rules the frame's asserts enforce.
#include "DriverClientFixture.h"
#include "Probe.h"

#include <fmt/format.h>

#include <future>

using quiven::DriverChange;
using quiven::DriverError;
using quiven::LocalizedError;
using quiven::Operation;
using quiven::OperationFrame;
using nlohmann::json;

namespace {

// What one completion-form call answered, waited for.
struct Answered {
    std::optional<std::string> value;
    std::optional<LocalizedError> error;
    // Whether the completion ran on the client's notification queue, recorded inside the
    // completion because it cannot be told afterwards.
    bool onQueue = false;
    // Counts every call of the completion, so that a second answer shows as 2 instead of passing
    // unseen.
    int calls = 0;
};

class OperationFrameTest : public DriverClientFixture {
protected:
    // The stand-in with the Tessuk's user client refused, and a client over it.
    void SetUp() override
    {
        startSim();
        // The failure must be in place before the client is created, since the client tries to
        // open its devices from then on. The Tessuk stays known but not attached.
        harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"open", true}});
        client = quiven::DriverClient::create("main", nullptr, true);
    }

    // Calls the probe and waits until its completion has come, and for every block queued
    // meanwhile, so a second call would show.
    Answered call(const std::string& fguid, Operation operation = {"probe"}, ProbeAnswer answer = ProbeAnswer::fguid)
    {
        auto answered = std::make_shared<Answered>();
        std::promise<void> done;
        auto queue = client->notificationQueue();
        probe(
            *client, fguid,
            [answered, &done, queue](std::optional<std::string> value, std::optional<LocalizedError> error) {
                answered->value = std::move(value);
                answered->error = std::move(error);
                answered->onQueue = queue.isCurrent();
                // Only the first call fulfils the promise; setting it twice would throw, and the
                // count would never reach the test.
                if (++answered->calls == 1)
                    done.set_value();
            },
            answer, operation);
        EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // Lets the blocks already queued finish, so that a repeated completion among them is
        // counted before the answer is copied.
        queue.sync([] {});
        return *answered;
    }
};

struct CompletionCase {
    const char* name;
    const char* fguid;
    Operation operation;
    std::optional<DriverError> error;  // none: the device client answered
    // The expected log line, with {} where the fguid goes; empty in the cases that expect no
    // error, where it is not looked at.
    const char* line;
};
// Lets GoogleTest show a failing case by its name instead of dumping the bytes of the struct.
void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.name; }

class CompletionForm : public OperationFrameTest, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CompletionForm, AnswersOnceOnTheQueue)
{
    const CompletionCase& c = GetParam();
    Answered a = call(c.fguid, c.operation);
    EXPECT_EQ(a.calls, 1);
    EXPECT_TRUE(a.onQueue);
    if (c.error) {
        ASSERT_TRUE(a.error);
        EXPECT_TRUE(a.error->is(*c.error)) << a.error->code();
        EXPECT_EQ(a.value, std::nullopt);
        // The format comes from the case table and is not a compile-time constant, so fmt needs it
        // marked as a runtime format.
        EXPECT_TRUE(logged(fmt::format(fmt::runtime(c.line), c.fguid))) << c.line;
    } else {
        EXPECT_FALSE(a.error);
        EXPECT_EQ(a.value, c.fguid);
    }
}

// Two members of Operation vary. With the second false, the unattached Tessuk answers like an
// attached device; with the third true, the line says "no device" instead of "no attached device".
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionForm,
    ::testing::Values(
        CompletionCase{"attached", kDorvex, {"probe"}, std::nullopt, ""},
        CompletionCase{"unknown", kUnknown, {"probe"}, DriverError::deviceDNE, "probe: no attached device with fguid {}"},
        CompletionCase{"notAttached", kTessuk, {"probe"}, DriverError::deviceDNE,
                       "probe: no attached device with fguid {}"},
        CompletionCase{"notAttachedButPresent", kTessuk, {"probe", false}, std::nullopt, ""},
        CompletionCase{"unknownShortLine", kUnknown, {"probe", true, true}, DriverError::deviceDNE,
                       "probe: no device with fguid {}"}),
    [](const auto& info) { return std::string(info.param.name); });

struct GoneCase {
    const char* name;
    // Passed on as the fourth member of Operation: whether the queued block keeps the client alive
    // or finds it gone.
    bool holdsClient;
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class ClientGone : public OperationFrameTest, public ::testing::WithParamInterface<GoneCase> {};

// The same sequence has two outcomes. A block that holds the client still answers with the fguid
// after the test lets go; one that does not answers driverObjectDNE and logs it.
TEST_P(ClientGone, WhileTheBlockWaitsBehindAHeldQueue)
{
    auto queue = client->notificationQueue();
    std::promise<void> latch;
    // Holds the queue so that the probe's block is certain to be still waiting when the client is
    // reset.
    queue.async([gate = latch.get_future().share()] { gate.wait(); });
    auto answered = std::make_shared<Answered>();
    std::promise<void> done;
    probe(
        *client, kDorvex,
        [answered, &done](std::optional<std::string> value, std::optional<LocalizedError> error) {
            answered->value = std::move(value);
            answered->error = std::move(error);
            done.set_value();
        },
        ProbeAnswer::fguid, Operation{"probe", true, false, GetParam().holdsClient});
    // Gives up the test's own reference before the latch opens; in the strong case the operation's
    // reference remains until its block has run.
    client.reset();
    latch.set_value();
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    queue.sync([] {});
    if (GetParam().holdsClient) {
        EXPECT_EQ(answered->value, kDorvex);
        EXPECT_FALSE(logged("probe: no driver object"));
    } else {
        ASSERT_TRUE(answered->error);
        EXPECT_TRUE(answered->error->is(DriverError::driverObjectDNE));
        EXPECT_TRUE(logged("probe: no driver object"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientGone,
                         ::testing::Values(GoneCase{"heldWeakly", false}, GoneCase{"heldStrongly", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperationFrameTest, SnapshotsGiveACopyOrTheDefault)
{
    // Live device state, so it is read on the queue. Any container serves; its guid is the key the
    // container snapshots look up.
    const std::string container = onQueue([&] {
        return client->connectedDevicesPrivate().at(kDorvex)->storageDevices().begin()->first;
    });
    // The auto return type yields a value and not a reference, so the result stays valid after the
    // device state has been left.
    auto fguidOf = [](const quiven::DeviceClient& device) { return device.deviceFGUID(); };
    auto guidOf = [](const quiven::DeviceClient&, const quiven::StorageDevice& storage) { return storage.guid(); };
    const std::string none = "none";
    // Each row runs its snapshot while the array is being built, on the test's thread, because a
    // snapshot must not run on the client's queue. The checks follow once all have run.
    struct Row {
        std::string result;
        std::string expected;
        std::string line;  // empty: none
    } rows[] = {
        {OperationFrame::snapshot(*client, {"probe"}, kDorvex, none, fguidOf), kDorvex, ""},
        // The snapshot needs no attachment.
        {OperationFrame::snapshot(*client, {"probe"}, kTessuk, none, fguidOf), kTessuk, ""},
        {OperationFrame::snapshot(*client, {"probe"}, kUnknown, none, fguidOf), none,
         fmt::format("probe: no attached device with fguid {}", kUnknown)},
        {OperationFrame::containerSnapshot(*client, {"probe"}, kDorvex, container, none, guidOf), container, ""},
        {OperationFrame::containerSnapshot(*client, {"probe"}, kDorvex, kUnknown, none, guidOf), none,
         fmt::format("probe: no attached container with nguid {}", kUnknown)},
        {OperationFrame::containerSnapshot(*client, {"probeShort", true, true}, kDorvex, kUnknown, none, guidOf), none,
         fmt::format("probeShort: no container with nguid {}", kUnknown)},
        {OperationFrame::containerSnapshot(*client, {"probeShort", true, true}, kUnknown, kUnknown, none, guidOf), none,
         fmt::format("probeShort: no device with fguid {}", kUnknown)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.result, row.expected) << row.line;
        // An empty line means that the log is not examined for this row, not that it must be
        // silent.
        if (!row.line.empty()) {
            EXPECT_TRUE(logged(row.line)) << row.line;
        }
    }
}

using OperationFrameDeathTest = OperationFrameTest;

// The rules go both ways: snapshots and the public getters stop the program when called on the
// queue, notify and notifyErrors when called off it.
TEST_F(OperationFrameDeathTest, BrokenRulesStopTheProgram)
{
    // The client has threads of its own, and a plain fork would carry over only the calling one.
    // In this style the child starts the test program anew and runs this test up to the statement
    // that should die.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto fguidOf = [](const quiven::DeviceClient& device) { return device.deviceFGUID(); };
    EXPECT_DEATH(onQueue([&] { return OperationFrame::snapshot(*client, {"probe"}, kDorvex, std::string(), fguidOf); }),
                 "must not run on this queue");
    EXPECT_DEATH(onQueue([&] { return client->connectedDevices(); }), "must not run on this queue");
    EXPECT_DEATH(client->notify(DriverChange::refresh), "runs elsewhere");
    EXPECT_DEATH(client->notifyErrors(), "runs elsewhere");
    // The closing empty block on the queue makes the child wait for what was queued before it, so
    // a duplicate name that is noticed only there still stops the program within the statement.
    EXPECT_DEATH(
        {
            client->addCallback("twice", [](DriverChange) {});
            client->addCallback("twice", [](DriverChange) {});
            onQueue([] {});
        },
        "a change callback named \"twice\" is registered already");
}

}  // namespace
