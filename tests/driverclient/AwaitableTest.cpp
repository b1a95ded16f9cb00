// The awaitable forms of the frame, through the probe operation: each task resumes on the main
// thread with the completion's value, or with exactly the completion's error. A Qt application
// runs the main queue, as in the programs.
#include "DriverClientFixture.h"
#include "MainThread.h"
#include "Probe.h"

#include "logpages/LogBLEInfo.h"
#include "platform/dispatch/QtMainExecutor.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <fmt/format.h>

using quiven::Awaited;
using quiven::DeviceClient;
using quiven::DriverError;
using quiven::ErrorCompletion;
using quiven::LocalizedError;
using quiven::OperationFrame;

namespace {

// The task's outcome and whether it resumed on the main thread.
template <class T>
struct Outcome {
    // Holds either the value or the error, so a failed task can be examined like a successful one.
    std::expected<T, LocalizedError> result;
    bool resumedOnMain;
};

// Awaits the task inside a coroutine so that the thread can be checked at the very point of
// resumption. Checking after await() returns would only show the thread of the test itself.
template <class T>
QCoro::Task<Outcome<T>> observe(Awaited<T> task)
{
    auto result = co_await std::move(task);
    co_return Outcome<T>{std::move(result), platform::dispatch::Queue::main().isCurrent()};
}

template <class T>
Outcome<T> await(Awaited<T> task)
{
    // Runs a Qt event loop until the coroutine ends. The test occupies the main thread, so without
    // that loop the resumption queued there could not run.
    return QCoro::waitFor(observe<T>(std::move(task)));
}

class Awaitable : public DriverClientFixture {
protected:
    void SetUp() override
    {
        startMainThread();
        start();
    }

    // The awaitable form over the probe, with a result that must be there or may be absent.
    template <class T>
    Awaited<T> probeTask(std::string fguid, ProbeAnswer answer)
    {
        // The fguid and the answer are captured by value, so they stay valid after probeTask
        // returns. The fixture is captured by pointer and must outlive the task.
        return OperationFrame::awaitable<T>("probe(fguid:)", [this, fguid, answer](ProbeCompletion done) {
            probe(*client, fguid, std::move(done), answer);
        });
    }
    static bool failedWith(const LocalizedError& error, const DriverError& expected) { return error.is(expected); }
};

TEST_F(Awaitable, ResumesOnTheMainThreadWithTheValue)
{
    auto required = await(probeTask<std::string>(kDorvex, ProbeAnswer::fguid));
    EXPECT_TRUE(required.resumedOnMain);
    ASSERT_TRUE(required.result);
    EXPECT_EQ(*required.result, kDorvex);

    // The same probe gives the same answer; only T differs, and it decides whether an absent
    // result would be acceptable.
    auto optional = await(probeTask<std::optional<std::string>>(kDorvex, ProbeAnswer::fguid));
    ASSERT_TRUE(optional.result);
    EXPECT_EQ(*optional.result, kDorvex);
}

TEST_F(Awaitable, ThrowsExactlyTheCompletionsError)
{
    // Each outcome is awaited while the table is being built, so the probes run one after another
    // in row order and the loop only examines finished results.
    struct Row {
        const char* name;
        Outcome<std::string> outcome;
        DriverError error;
    } rows[] = {
        {"deviceError", await(probeTask<std::string>(kDorvex, ProbeAnswer::error)), kProbeError},
        {"unknownDevice", await(probeTask<std::string>(kUnknown, ProbeAnswer::fguid)), DriverError::deviceDNE},
        // A result that must be there and is not.
        {"nothing", await(probeTask<std::string>(kDorvex, ProbeAnswer::nothing)), DriverError::deviceDNE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.outcome.resumedOnMain);
        ASSERT_FALSE(row.outcome.result);
        EXPECT_TRUE(row.outcome.result.error().is(row.error)) << row.outcome.result.error().code();
    }
    // An optional result may be absent.
    auto optional = await(probeTask<std::optional<std::string>>(kDorvex, ProbeAnswer::nothing));
    // Success and absence are separate here: the outer result holds a value, and that value is an
    // empty optional. The same answer was an error for the plain string above.
    ASSERT_TRUE(optional.result);
    EXPECT_EQ(*optional.result, std::nullopt);
}

TEST_F(Awaitable, AnOperationWithoutValueGivesNothingOrItsError)
{
    // The operation's body reports no error at once, so a failure can only come from the device
    // lookup before it. With no value to carry, a true result means just that no error came.
    auto settle = [this](std::string fguid) {
        return OperationFrame::awaitable<void>("settle(fguid:)", [this, fguid](ErrorCompletion done) {
            OperationFrame::completion(*client, {"settle"}, fguid, std::move(done),
                                       [](DeviceClient&, ErrorCompletion done) { done(std::nullopt); });
        });
    };
    auto ok = await(settle(kDorvex));
    EXPECT_TRUE(ok.result);
    auto failed = await(settle(kUnknown));
    ASSERT_FALSE(failed.result);
    EXPECT_TRUE(failed.result.error().is(DriverError::deviceDNE));
    EXPECT_TRUE(logged(fmt::format("settle: no attached device with fguid {}", kUnknown)));
}

TEST_F(Awaitable, AnAwaitableOnlyOperationLooksUpItsDeviceAsTheCompletionFormDoes)
{
    // The body answers with the fguid of the device it was handed, which proves that the lookup
    // found the right one. It never reports an error itself, so deviceDNE for the unknown fguid
    // must come from the lookup.
    auto body = [](DeviceClient& device, ProbeCompletion done) { done(device.deviceFGUID(), std::nullopt); };
    auto found = await(OperationFrame::awaitableOnly<std::string>(*client, {"probeOnly"}, kTessuk, body));
    EXPECT_TRUE(found.resumedOnMain);
    ASSERT_TRUE(found.result);
    EXPECT_EQ(*found.result, kTessuk);

    auto missing = await(OperationFrame::awaitableOnly<std::string>(*client, {"probeOnly"}, kUnknown, body));
    ASSERT_FALSE(missing.result);
    EXPECT_TRUE(missing.result.error().is(DriverError::deviceDNE));
    EXPECT_TRUE(logged(fmt::format("probeOnly: no attached device with fguid {}", kUnknown)));
}

TEST_F(Awaitable, RefreshDevicesReturnsOrThrowsAfterAFailedPass)
{
    // A pass without a fault comes first, so the failure below can be put down to the injected
    // one.
    auto clean = await(client->refreshDevices(kDorvex, false, false));
    EXPECT_TRUE(clean.resumedOnMain);
    EXPECT_TRUE(clean.result);
    // Makes the device fail the read of a single log page: opcode 2 is the log page command and
    // lid selects the page.
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"opcode", 2}, {"lid", 0xCC}});
    auto failed = await(client->refreshDevices(kDorvex, true, false));
    ASSERT_FALSE(failed.result);
    EXPECT_TRUE(failed.result.error().is(DriverError::connectionError(7, 5))) << failed.result.error().code();
}

TEST_F(Awaitable, RefreshBLEInfoReadsTheRadioPageAgain)
{
    auto missing = await(client->refreshBLEInfoForDevice(kUnknown));
    ASSERT_TRUE(missing.result);
    // An unknown device is not an error in this call. The task succeeds with the value false, so
    // both the outer result and the value inside are checked.
    EXPECT_FALSE(*missing.result);
    EXPECT_TRUE(logged(fmt::format("refreshBLEInfoForDevice: no attached device with fguid {}", kUnknown)));

    // Drops the requests made so far, so that the count below covers this refresh alone.
    harness->requests().clear();
    auto read = await(client->refreshBLEInfoForDevice(kTessuk));
    EXPECT_TRUE(read.resumedOnMain);
    ASSERT_TRUE(read.result);
    EXPECT_TRUE(*read.result);
    size_t radioReads = 0;
    for (const auto& r : harness->requests().all())
        radioReads += r.fguid == kTessuk && r.opcode == 0x02 && (r.cdw[0] & 0xFF) == 0xEB;
    // At least one read is required rather than an exact number, so reading the page in several
    // requests also passes.
    EXPECT_GE(radioReads, 1u);

    // The page's error is thrown, not the record cached before.
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"opcode", 2}, {"lid", 0xEB}});
    // Runs after the successful refresh on purpose, since only then could an older record hide the
    // failure. The error differs from that of refreshDevices: a failed page read surfaces here as
    // decodeFailed.
    auto failed = await(client->refreshBLEInfoForDevice(kTessuk));
    ASSERT_FALSE(failed.result);
    EXPECT_TRUE(failed.result.error().is(DriverError::decodeFailed)) << failed.result.error().code();
    // The desktop model has no radio page.
    EXPECT_FALSE(await(client->refreshBLEInfoForDevice(kDorvex)).result);
}

}  // namespace
