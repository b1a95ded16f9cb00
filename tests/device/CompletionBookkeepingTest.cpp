// What the completion functions do on the driver client's queue besides calling the caller: a
// container's busy state before the caller hears how an attach or detach ended, the refresh a
// container success waits for and the one every command without data asks for afterwards,
// and the active handoff a job's first success records.
#include "device/RoadFixture.h"

#include "device/AsyncData.h"
#include "device/CommandRoad.h"
#include "device/ContainerOpData.h"
#include "device/HandoffData.h"

#include <cstring>
#include <fmt/format.h>

using quiven::AsyncData;
using quiven::ContainerOp;
using quiven::DriverError;
using quiven::HandoffArguments;
using quiven::HandoffData;
using quiven::StorageBusyState;
using Error = std::optional<quiven::LocalizedError>;
using Text = std::optional<std::string>;

namespace {

// Tests here build a command's context by hand, pass it to complete with a completion function, a
// result and a status, then wait for what the caller heard. The test's thread reads and changes
// client state through driver->onQueue.
class CompletionBookkeeping : public RoadFixture {
protected:
    void SetUp() override { startRoad(); }

    // at() throws for a GUID the client does not hold, so the container must still be among the
    // storage devices. The test body calls this from its own thread; the completions below already
    // run on the queue and read the client directly.
    StorageBusyState busyState(const std::string& nguid)
    {
        return driver->onQueue([&] { return client->storageDevices().at(nguid)->busyState(); });
    }
    void setBusyState(const std::string& nguid, StorageBusyState state)
    {
        driver->onQueue([&] { client->storageDevices().at(nguid)->setBusyState(state); });
    }
};

// One row: the state planted before the completion function runs, the status it is given (0 is
// success), and the state the caller must find.
struct BusyCase {
    ContainerOp kind;
    uint16_t status;
    StorageBusyState before, after;
};

TEST_F(CompletionBookkeeping, AttachAndDetachSetTheBusyStateBeforeTheCallerHears)
{
    const std::string nguid = containerGUID();
    // The outcome depends on kind and status together: (7, 6) turns an attach into donotretry but
    // a detach into idle, and (7, 9) leaves the same attach idle.
    const BusyCase cases[] = {
        {ContainerOp::attach, nvmeStatus(7, 6), StorageBusyState::attaching, StorageBusyState::donotretry},
        {ContainerOp::attach, nvmeStatus(7, 9), StorageBusyState::attaching, StorageBusyState::idle},
        {ContainerOp::attach, 0, StorageBusyState::attaching, StorageBusyState::idle},
        {ContainerOp::detach, nvmeStatus(7, 6), StorageBusyState::detaching, StorageBusyState::idle},
        {ContainerOp::detach, 0, StorageBusyState::detaching, StorageBusyState::idle},
        // A delete or terminate the device refused leaves the container idle; one that
        // succeeded leaves it as it is.
        {ContainerOp::delete_, nvmeStatus(7, 6), StorageBusyState::deleting, StorageBusyState::idle},
        {ContainerOp::terminate, nvmeStatus(7, 4), StorageBusyState::terminating, StorageBusyState::idle},
        {ContainerOp::delete_, 0, StorageBusyState::deleting, StorageBusyState::deleting},
    };
    for (const BusyCase& c : cases) {
        SCOPED_TRACE(fmt::format("{} 0x{:x}", quiven::containerOpName(c.kind), c.status));
        // All rows share one container, so each plants its own starting state. Without this the
        // second row would start from the donotretry the first one left.
        setBusyState(nguid, c.before);
        auto heard = caller<StorageBusyState>();
        auto report = heard.completion<StorageBusyState, Error>();
        // The state is read inside the completion and handed on as the result. Reading it after
        // wait() would also pass if the state were set only after the caller had been told.
        auto context = quiven::makeContainerOpData(client, c.kind, nguid, [this, nguid, report](Text, Error e) {
            report(client->storageDevices().at(nguid)->busyState(), std::move(e));
        });
        complete(context, quiven::containerOpDone, 0, c.status);
        EXPECT_EQ(heard.wait().result, c.after);
    }
    // The last row is the delete that succeeded, so the container must still be deleting after its
    // caller has heard.
    EXPECT_EQ(busyState(nguid), StorageBusyState::deleting);
}

TEST_F(CompletionBookkeeping, AContainerWhoseStorageDeviceIsGoneGetsNoBusyState)
{
    const std::string nguid = containerGUID();
    // The real container serves as a marker: were the attach below applied to it, (7, 6) would
    // turn attaching into donotretry and 0 would turn it into idle.
    setBusyState(nguid, StorageBusyState::attaching);
    for (uint16_t status : {nvmeStatus(7, 6), uint16_t{0}}) {
        auto c = caller<Text>();
        complete(quiven::makeContainerOpData(client, ContainerOp::attach, "00000000-0000-0000-0000-000000000000",
                                             c.completion<Text, Error>()),
                 quiven::containerOpDone, 0, status);
        Heard<Text> heard = c.wait();
        // The missing storage device adds no error of its own: the caller hears one for (7, 6) and
        // none for 0.
        EXPECT_EQ(heard.error.has_value(), status != 0);
    }
    EXPECT_EQ(busyState(nguid), StorageBusyState::attaching);
}

// The page the command left: a disk name, nothing, or text that fills the page.
struct CreateCase {
    const char* name;
    ContainerOp kind;
    std::string page;
    Text result;
};

TEST_F(CompletionBookkeeping, AContainerSuccessReachesTheCallerAfterTheRefresh)
{
    // Only a create hands the page's text on, and only when the text is there and ends within the
    // page. The name row leaves the same "disk9" as the first row, yet its caller gets no text.
    const CreateCase cases[] = {
        {"create", ContainerOp::create, "disk9", "disk9"},
        {"create with an empty answer", ContainerOp::create, "", std::nullopt},
        {"create with an unterminated answer", ContainerOp::create, std::string(quiven::CommandRoad::pageSize(), 'a'), std::nullopt},
        {"name", ContainerOp::name, "disk9", std::nullopt},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter runs on across the rows, so each takes its own starting value and expects
        // exactly one more by the time its caller is called.
        const size_t refreshes = driver->onQueue([&] { return driver->refreshesProcessed; });
        auto heard = caller<Text>();
        auto report = heard.completion<Text, Error>();
        auto context = quiven::makeContainerOpData(client, c.kind, c.kind == ContainerOp::create ? "" : containerGUID(),
                                                   [this, refreshes, report](Text text, Error e) {
                                                       // The refresh it asked for has been processed.
                                                       EXPECT_EQ(driver->refreshesProcessed, refreshes + 1);
                                                       EXPECT_EQ(driver->refreshes.back(), kDorvex);
                                                       report(std::move(text), std::move(e));
                                                   });
        // The third row copies a full page, so the buffer must hold at least that much; the
        // assertion ends the test before the copy could run past it.
        ASSERT_EQ(context->dataSize, quiven::CommandRoad::pageSize());
        // Only the characters are copied, without a terminator: five bytes for "disk9", none for
        // the empty answer.
        std::memcpy(context->dataOutput, c.page.data(), c.page.size());
        complete(context, quiven::containerOpDone, 0, 0);
        Heard<Text> result = heard.wait();
        EXPECT_EQ(result.result, c.result);
        EXPECT_FALSE(result.error);
    }
}

TEST_F(CompletionBookkeeping, ACommandWithoutDataAsksForARefreshAfterItsCaller)
{
    for (uint16_t status : {uint16_t{0}, nvmeStatus(7, 9), nvmeStatus(7, 6)}) {
        SCOPED_TRACE(status);
        const size_t before = driver->onQueue([&] { return driver->refreshes.size(); });
        auto heard = caller<size_t>();
        auto report = heard.completion<size_t, Error>();
        // The completion reports how many refreshes had been asked for at the moment it ran. Equal
        // to the count taken before, it shows that the request had not yet been made.
        complete(std::make_shared<AsyncData>(client, [this, report](Error e) { report(driver->refreshes.size(), e); }),
                 quiven::asyncDone, 0, status);
        EXPECT_EQ(heard.wait().result, before);
        // wait() can return before the refresh has been asked for, so the check goes through the
        // queue as well. A failed ASSERT_EQ leaves only this lambda, but it still keeps back()
        // from running on an empty list.
        driver->onQueue([&] {
            ASSERT_EQ(driver->refreshes.size(), before + 1);
            EXPECT_EQ(driver->refreshes.back(), kDorvex);
        });
    }
}

TEST_F(CompletionBookkeeping, AJobsFirstSuccessRecordsItsActiveHandoff)
{
    // The two differ only in cntlid, 1 against 2, so the comparison at the end can tell which of
    // them was recorded.
    HandoffArguments first, second;
    first.dst = quiven::HandoffHost{};
    first.dst->cntlid = 1;
    second.dst = quiven::HandoffHost{};
    second.dst->cntlid = 2;
    // The job id travels as the command's result, the argument the other tests here leave at 0.
    auto run = [&](const HandoffArguments& args, uint32_t jobid, uint16_t status) {
        auto c = caller<uint32_t>();
        complete(std::make_shared<HandoffData>(client, args, c.completion<uint32_t, Error>()), quiven::handoffOpDone,
                 jobid, status);
        return c.wait();
    };
    // A failure records nothing and still names the job.
    Heard<uint32_t> failed = run(first, 7, nvmeStatus(7, 3));
    EXPECT_EQ(failed.result, 7u);
    EXPECT_TRUE(failed.error->is(DriverError::connectionError(7, 3)));
    EXPECT_TRUE(driver->onQueue([&] { return client->activeHandoffs().empty(); }));

    EXPECT_EQ(run(first, 7, 0).result, 7u);
    // A second success for job 7 with other arguments: its caller still gets the job id, but the
    // record and the log line stay those of the first.
    EXPECT_EQ(run(second, 7, 0).result, 7u);
    EXPECT_EQ(loggedCount("handoffOpDone: active handoff with jobid 7\n"), 1u);
    driver->onQueue([&] {
        ASSERT_EQ(client->activeHandoffs().size(), 1u);
        // Had the second success replaced the entry, the size would still be 1; only the stored
        // arguments show that the first was kept.
        EXPECT_EQ(client->activeHandoffs().at(7), first);
    });
}

}  // namespace
