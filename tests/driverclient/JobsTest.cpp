// Jobs, pool events, device resources and the label through the driver client and the real
// device client, against the in-process stand-in, in a Qt application as in the programs: a scrub
// that the job page then lists, suspended and resumed by its id; the pool event's awaitable form;
// the portable model's resources and label; zeros passed on as values; and the answers when the
// device is missing or not attached, or the client went first.
#include "CompletionAnswer.h"
#include "DriverClientFixture.h"
#include "MainThread.h"

#include "logpages/LogJob.h"
#include "logpages/ScrubInfo.h"

#include <QCoroTask>

#include <fmt/format.h>

namespace jobs_test {

using quiven::DriverClient;
using quiven::DriverError;
using quiven::JobName;
using quiven::LocalizedError;
using json = nlohmann::json;
using Bytes = std::optional<std::vector<uint8_t>>;
using BytesCompletion = DriverClient::BytesCompletion;

namespace {

// The opcodes by which the tests look up recorded requests with requestsOf. Suspend and resume
// share kJobKill, so a lookup by opcode does not tell the two apart.
constexpr uint8_t kLabel = 0xD0, kJobKill = 0xD4, kJobExec = 0xD5, kPool = 0xE0, kResourceWrite = 0xF1,
                  kResourceRead = 0xF2;

// One completion-form operation with its values; those that answer only an error answer no bytes.
struct JobOperation {
    // Must equal the client's method name exactly: the tests build the expected log lines from it,
    // such as "suspendJobOnDevice: no driver object".
    const char* name;
    uint8_t opcode;
    // Each operation takes the bytes form of completion, so one loop can run the whole table,
    // whatever the client method itself answers.
    std::function<void(DriverClient&, const std::string& fguid, BytesCompletion)> call;
};

// Wraps a bytes completion as an error-only one. The bytes are always nullopt, whatever the error
// says, so a check for missing bytes tells something only for the two resource operations.
quiven::ErrorCompletion noBytes(BytesCompletion done)
{
    return [done](std::optional<LocalizedError> e) { done(std::nullopt, std::move(e)); };
}

// Every value zero, as the device then receives it.
const std::vector<JobOperation>& zeroOperations()
{
    // Built once and shared by both tests that walk it; its size is also the number of answers
    // expected when the client has gone.
    static const std::vector<JobOperation> all = {
        {"startJobOnDevice", kJobExec,
         [](DriverClient& c, const std::string& f, BytesCompletion d) {
             // A start takes a job name instead of a number, so this row has no zero to follow,
             // and the zero test leaves its CDW10 unchecked.
             c.startJobOnDevice(f, JobName::backupDFU, noBytes(d));
         }},
        {"suspendJobOnDevice", kJobKill,
         [](DriverClient& c, const std::string& f, BytesCompletion d) {
             c.suspendJobOnDevice(f, 0, noBytes(d));
         }},
        {"resumeJobOnDevice", kJobKill,
         [](DriverClient& c, const std::string& f, BytesCompletion d) {
             c.resumeJobOnDevice(f, 0, noBytes(d));
         }},
        {"readResourceOnDevice", kResourceRead,
         [](DriverClient& c, const std::string& f, BytesCompletion d) { c.readResourceOnDevice(f, 0, 0, d); }},
        {"writeResourceOnDevice", kResourceWrite,
         [](DriverClient& c, const std::string& f, BytesCompletion d) { c.writeResourceOnDevice(f, 0, 0, {}, d); }},
        {"reloadLabelOnDevice", kLabel,
         [](DriverClient& c, const std::string& f, BytesCompletion d) {
             c.reloadLabelOnDevice(f, 0, 0, noBytes(d));
         }},
    };
    return all;
}

// Turns a task into a plain result by running a nested Qt event loop until it finishes. It
// therefore needs the application that SetUp creates, and the calling thread must not be the one
// that still has to release something the task waits for.
template <class T>
std::expected<T, LocalizedError> await(quiven::Awaited<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// The fixture makes no client in SetUp. Each test calls start or startSim itself, so that it can
// choose the scenario or inject a failure before a client exists.
class Jobs : public DriverClientFixture {
protected:
    // The application is created on the first call in the process and kept; later tests find it
    // already there.
    void SetUp() override { startMainThread(); }

    // The shipped scenario without the desktop model's running scrub.
    static json idleScenario()
    {
        // With the old scrub left in, the wait for a job id and the check for exactly one scrub in
        // the page could meet that job instead of the one the test starts.
        return scenario([](json& s) { s["devices"][0].erase("jobs"); });
    }
    // V lists the values the completion carries besides its error: answer<Bytes> gives bytes and
    // an error, answer<> just the error.
    template <class... V, class Start>
    CompletionAnswer<V...> answer(Start&& start)
    {
        return answerOf<V...>(client->notificationQueue(), std::forward<Start>(start));
    }
    CompletionAnswer<> errorAnswer(const std::function<void(quiven::ErrorCompletion)>& start) { return answer<>(start); }
    json job(uint32_t jobid) { return harness->jobs(kDorvex)[std::to_string(jobid)]; }
};

// Uses EXPECT, not ASSERT: a failure here is recorded, and the calling test still goes on to check
// the answer itself.
void answeredOnceOnTheQueue(int calls, bool onQueue)
{
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onQueue);
}

}  // namespace

TEST_F(Jobs, AScrubStartedShowsInTheJobPageAndIsSuspendedAndResumedByItsId)
{
    start(idleScenario());
    auto device = deviceClient(kDorvex);
    ASSERT_TRUE(device);
    // The device announces the job; its page read then publishes the scrub's progress.
    std::mutex m;
    std::condition_variable cv;
    std::optional<int64_t> scrub;
    // Subscribed before the job is started, so that its first progress cannot be missed. The sink
    // runs on another thread than the test's wait, hence the mutex around scrub.
    auto progress = onQueue([&] {
        return device->scrubProgressSubject().sink([&](const quiven::ScrubInfo& info) {
            std::lock_guard l(m);
            // An update without a job id leaves scrub as it is, so it cannot wipe out an id
            // already seen.
            if (info.jobid)
                scrub = info.jobid;
            cv.notify_all();
        });
    });

    CompletionAnswer<> started = errorAnswer([&](auto d) { client->startJobOnDevice(kDorvex, JobName::scrub, d); });
    answeredOnceOnTheQueue(started.calls, started.onQueue);
    ASSERT_FALSE(started.error) << started.error->localizedDescription();
    {
        std::unique_lock l(m);
        // The progress may come before or after the start's completion. The predicate is tested
        // before the first wait, so an id that is already there ends the wait at once.
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return scrub.has_value(); }));
    }
    auto page = client->getJobsForDevice(kDorvex);
    ASSERT_TRUE(page);
    auto scrubs = page->jobsNamed(JobName::scrub);
    ASSERT_EQ(scrubs.size(), 1u);
    EXPECT_EQ(scrubs[0].jobid, scrub);
    // The subject gives a 64-bit id, while the job helper takes 32 bits.
    const auto jobid = static_cast<uint32_t>(*scrub);
    harness->tickJobs(1000);
    // The scrub must still be running after the tick; otherwise the change to JS_IDLE below would
    // not show that the suspend worked.
    ASSERT_EQ(job(jobid)["state"], "JS_BUSY");

    CompletionAnswer<> suspended = errorAnswer([&](auto d) { client->suspendJobOnDevice(kDorvex, jobid, d); });
    answeredOnceOnTheQueue(suspended.calls, suspended.onQueue);
    EXPECT_FALSE(suspended.error);
    EXPECT_EQ(job(jobid)["state"], "JS_IDLE");
    CompletionAnswer<> resumed = errorAnswer([&](auto d) { client->resumeJobOnDevice(kDorvex, jobid, d); });
    answeredOnceOnTheQueue(resumed.calls, resumed.onQueue);
    EXPECT_FALSE(resumed.error);
    EXPECT_EQ(job(jobid)["state"], "JS_BUSY");

    // A job the device does not know: its refusal ("invalid job") as it came.
    CompletionAnswer<> unknown = errorAnswer([&](auto d) { client->suspendJobOnDevice(kDorvex, jobid + 100, d); });
    answeredOnceOnTheQueue(unknown.calls, unknown.onQueue);
    ASSERT_TRUE(unknown.error);
    EXPECT_TRUE(unknown.error->is(DriverError::connectionError(7, 0x02))) << unknown.error->code();
    // Ends the subscription while the locals that its sink captures by reference still exist.
    progress.cancel();
}

// Four outcomes in turn: done, refused by the device, device unknown, client gone. The order
// matters, because the request count at the end covers all four.
TEST_F(Jobs, APoolEventReturnsOrThrows)
{
    start();
    // Drops what the client's start has sent, so that the counts below cover the pool events
    // alone.
    harness->requests().clear();
    auto erased = await(client->startPoolEventOnDevice(kDorvex, 5));
    EXPECT_TRUE(erased) << erased.error().localizedDescription();
    ASSERT_EQ(requestsOf(kPool).size(), 1u);
    // The event code travels in CDW12, since cdw[0] stands for CDW10.
    EXPECT_EQ(requestsOf(kPool)[0].cdw[2], 5u);

    // The device refuses a code it does not know.
    auto refused = await(client->startPoolEventOnDevice(kDorvex, 77));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(DriverError::connectionError(0, 0x02))) << refused.error().code();

    auto unknown = await(client->startPoolEventOnDevice(kUnknown, 5));
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().is(DriverError::deviceDNE));
    EXPECT_TRUE(logged(fmt::format("startPoolEventOnDevice: no attached device with fguid {}", kUnknown)));

    // The client goes while the event's block waits behind a held queue.
    auto queue = client->notificationQueue();
    std::promise<void> latch;
    // Occupies the queue until the latch opens. The future is shared because that makes the block
    // copyable, which a plain future would not.
    queue.async([gate = latch.get_future().share()] { gate.wait(); });
    auto task = client->startPoolEventOnDevice(kDorvex, 5);
    // The client must go before the latch opens; the other way round, the event's block could
    // still find it and send the command.
    client.reset();
    latch.set_value();
    // Awaited only now: this thread is the one that opens the latch, so waiting any earlier would
    // never end.
    auto gone = await(std::move(task));
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().is(DriverError::driverObjectDNE));
    EXPECT_TRUE(logged("startPoolEventOnDevice: no driver object"));
    // Codes 5 and 77 were sent, the second although it was refused. The unknown device and the
    // lost client added nothing.
    EXPECT_EQ(requestsOf(kPool).size(), 2u);
}

TEST_F(Jobs, ThePortableModelsResourcesAndLabel)
{
    start();
    auto tessuk = deviceClient(kTessuk);
    ASSERT_TRUE(tessuk);
    // Read on the client's queue, since the ports belong to the device client's live state. The
    // value serves below as a length in bytes.
    const uint64_t mdts = onQueue([&] { return tessuk->connectedPorts().begin()->second.mdts(); });
    // The ten bytes written first must fit into one transfer, or the round trip would fail for its
    // length.
    ASSERT_GT(mdts, 10u);
    const std::vector<uint8_t> written = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    CompletionAnswer<Bytes> write = answer<Bytes>([&](BytesCompletion d) { client->writeResourceOnDevice(kTessuk, 1, 0, written, d); });
    answeredOnceOnTheQueue(write.calls, write.onQueue);
    ASSERT_FALSE(write.error) << write.error->localizedDescription();
    CompletionAnswer<Bytes> read = answer<Bytes>([&](BytesCompletion d) { client->readResourceOnDevice(kTessuk, 1, 0, d); });
    answeredOnceOnTheQueue(read.calls, read.onQueue);
    ASSERT_FALSE(read.error) << read.error->localizedDescription();
    EXPECT_EQ(std::get<0>(read.values), written);

    // Exactly the transfer size: sent whole and kept.
    harness->requests().clear();
    // A fill other than zero, so that an untouched or cleared buffer cannot pass for the data read
    // back. It goes to gid 1, apart from the ten bytes under gid 0.
    const std::vector<uint8_t> full(mdts, 0x5A);
    CompletionAnswer<Bytes> fits = answer<Bytes>([&](BytesCompletion d) { client->writeResourceOnDevice(kTessuk, 1, 1, full, d); });
    answeredOnceOnTheQueue(fits.calls, fits.onQueue);
    ASSERT_FALSE(fits.error) << fits.error->localizedDescription();
    auto sentWhole = requestsOf(kResourceWrite);
    ASSERT_EQ(sentWhole.size(), 1u);
    EXPECT_EQ(sentWhole[0].dataLength, mdts);
    // CDW12 holds the length in bytes, the same number as dataLength, and not a count of dwords.
    EXPECT_EQ(sentWhole[0].cdw[2], mdts);
    CompletionAnswer<Bytes> back = answer<Bytes>([&](BytesCompletion d) { client->readResourceOnDevice(kTessuk, 1, 1, d); });
    answeredOnceOnTheQueue(back.calls, back.onQueue);
    ASSERT_FALSE(back.error) << back.error->localizedDescription();
    EXPECT_EQ(std::get<0>(back.values), full);

    // One byte beyond the transfer size: refused before anything is sent.
    harness->requests().clear();
    CompletionAnswer<Bytes> tooLong = answer<Bytes>([&](BytesCompletion d) {
        client->writeResourceOnDevice(kTessuk, 1, 1, std::vector<uint8_t>(mdts + 1, 0x5A), d);
    });
    answeredOnceOnTheQueue(tooLong.calls, tooLong.onQueue);
    ASSERT_TRUE(tooLong.error);
    EXPECT_TRUE(tooLong.error->is(DriverError::encodeFailed)) << tooLong.error->code();
    EXPECT_EQ(std::get<0>(tooLong.values), std::nullopt);
    // The error alone could also have come from the device; the empty request list shows that the
    // client refused the write by itself.
    EXPECT_TRUE(requestsOf(kResourceWrite).empty());

    CompletionAnswer<> shown = errorAnswer([&](auto d) { client->reloadLabelOnDevice(kTessuk, 2, 0, d); });
    answeredOnceOnTheQueue(shown.calls, shown.onQueue);
    EXPECT_FALSE(shown.error);
    auto label = requestsOf(kLabel);
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0].fguid, kTessuk);
    EXPECT_EQ(label[0].cdw[0], 2u);
    EXPECT_EQ(label[0].cdw[1], 0u);
}

// A zero might be taken for "not given" somewhere on the way. Here each command must still go out,
// once, with the zero in its place. Whether the device then accepts it is not checked.
TEST_F(Jobs, ZerosArePassedOnAsValues)
{
    start();
    for (const JobOperation& op : zeroOperations()) {
        SCOPED_TRACE(op.name);
        // Cleared for each row: suspend and resume have the same opcode, so without this the
        // second would count two commands.
        harness->requests().clear();
        CompletionAnswer<Bytes> a = answer<Bytes>([&](BytesCompletion d) { op.call(*client, kTessuk, d); });
        answeredOnceOnTheQueue(a.calls, a.onQueue);
        auto commands = requestsOf(op.opcode);
        ASSERT_EQ(commands.size(), 1u);
        // The job id, resource type or label op in CDW10; the gid or label arg in CDW11.
        if (op.opcode != kJobExec) {
            EXPECT_EQ(commands[0].cdw[0], 0u);
        }
        // kJobKill is left out here, because the one value the caller passes, the job id, is in
        // CDW10.
        if (op.opcode == kResourceRead || op.opcode == kResourceWrite || op.opcode == kLabel) {
            EXPECT_EQ(commands[0].cdw[1], 0u);
        }
    }
    harness->requests().clear();
    (void)await(client->startPoolEventOnDevice(kTessuk, 0));
    ASSERT_EQ(requestsOf(kPool).size(), 1u);
    EXPECT_EQ(requestsOf(kPool)[0].cdw[2], 0u);
}

TEST_F(Jobs, AMissingOrDetachedDeviceOrAClientGoneSendNothing)
{
    startSim();
    // Injected before the client is created, so that its first attempt to open the device fails:
    // the Tessuk is then present but not attached, and must be answered like an unknown device.
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"open", true}});
    client = DriverClient::create("main", nullptr, true);
    harness->requests().clear();
    for (const JobOperation& op : zeroOperations())
        for (const char* fguid : {kUnknown, kTessuk}) {
            SCOPED_TRACE(fmt::format("{} {}", op.name, fguid));
            CompletionAnswer<Bytes> a = answer<Bytes>([&](BytesCompletion d) { op.call(*client, fguid, d); });
            answeredOnceOnTheQueue(a.calls, a.onQueue);
            ASSERT_TRUE(a.error);
            EXPECT_TRUE(a.error->is(DriverError::deviceDNE)) << a.error->code();
            EXPECT_EQ(std::get<0>(a.values), std::nullopt);
            EXPECT_TRUE(logged(fmt::format("{}: no attached device with fguid {}", op.name, fguid)));
        }
    // The pool event has no completion form in the table, so its awaitable form is tried
    // separately.
    auto detached = await(client->startPoolEventOnDevice(kTessuk, 5));
    ASSERT_FALSE(detached);
    EXPECT_TRUE(detached.error().is(DriverError::deviceDNE));

    auto queue = client->notificationQueue();
    std::promise<void> latch;
    queue.async([gate = latch.get_future().share()] { gate.wait(); });
    // The completions fill this on the queue while the test reads it on its own thread, so both
    // take the mutex. Shared ownership keeps it alive for as long as a completion holds it.
    struct Seen {
        std::mutex m;
        std::vector<std::pair<Bytes, std::optional<LocalizedError>>> answers;
    };
    auto seen = std::make_shared<Seen>();
    // All six calls queue up behind the held latch, so none can run before the client is released.
    for (const JobOperation& op : zeroOperations())
        op.call(*client, kDorvex, [seen](Bytes bytes, std::optional<LocalizedError> e) {
            std::lock_guard l(seen->m);
            seen->answers.emplace_back(std::move(bytes), std::move(e));
        });
    client.reset();
    latch.set_value();
    // Returns after the blocks queued earlier have run, so the answers are complete when they are
    // counted.
    queue.sync([] {});
    std::lock_guard l(seen->m);
    ASSERT_EQ(seen->answers.size(), zeroOperations().size());
    for (const auto& [bytes, error] : seen->answers) {
        EXPECT_EQ(bytes, std::nullopt);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(DriverError::driverObjectDNE));
    }
    for (const JobOperation& op : zeroOperations()) {
        EXPECT_TRUE(logged(fmt::format("{}: no driver object", op.name))) << op.name;
        // Requests were last cleared before the first loop, so this covers the calls for the
        // missing and detached devices as well as those whose client went.
        EXPECT_TRUE(requestsOf(op.opcode).empty()) << op.name;
    }
    EXPECT_TRUE(requestsOf(kPool).empty());
}

}  // namespace jobs_test
