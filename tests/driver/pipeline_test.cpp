// The frame every command runs in: completion contract, failures of stages and submissions,
// claims outstanding at the end, the request time limit, and the port's transfer size.
#include <cstring>
#include <thread>

#include "driver/DriverInterface.h"
#include "driver/driver_stages.h"
#include "driver/nvme_status.h"
#include "sim_device.h"
#include "support/WaitUntil.h"

namespace {

// DRIVER_DONE goes into the mask even when the caller names no stage, so mask({}) is the shortest
// pipeline and leads straight to the callback.
uint64_t mask(std::initializer_list<unsigned> stages)
{
    uint64_t m = driver_bit(DRIVER_DONE);
    for (unsigned s : stages)
        m |= driver_bit(s);
    return m;
}

// Fixture for commands run against the simulated device. Completion::cb records the callback in
// the Completion, and the tests read it back after wait() or under its mutex.
class Pipeline : public SimDevice {
protected:
    // Runs a bare pipeline with the stage mask; setup, when given, fills the record.
    void start(uint64_t stages, Completion& done, driver_setup_fn setup = nullptr, void* arg = nullptr)
    {
        // The 3 beside the connection is the user client version; the LegacyPort test needs 2
        // there and so calls driver_cmd_start directly.
        driver_cmd_start({3, con}, {0, cntlid}, stages, Completion::cb, &done, setup, arg);
    }
    // Holds for failures as much as for success: one callback, on the command's queue, after the
    // release of its record. Call it after wait(), because until the callback has run the count is
    // still 0.
    static void expectContract(Completion& done)
    {
        std::lock_guard l(done.m);
        EXPECT_EQ(done.calls, 1);
        EXPECT_TRUE(done.onQueue);
        EXPECT_TRUE(done.releasedFirst);
    }
};

TEST_F(Pipeline, OnlyDoneCompletesWithoutTheDriver)
{
    Completion done;
    start(mask({}), done);
    ASSERT_TRUE(done.wait());
    expectContract(done);
    EXPECT_EQ(done.cdw0, 0u);
    EXPECT_EQ(done.status, 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Pipeline, FailedSubmissionOfTheFirstStage)
{
    // Opcode 0x0D is Namespace Management in NVMe, used for both create and delete. Here it is the
    // first request, so one entry in sent() shows that nothing followed the rejected submission.
    inject({{"type", "reject"}, {"opcode", 0x0D}});
    char disk[32] = {};
    Completion done;
    driver_cmd_create_container(con, cntlid, {1 << 20, 0, 4096, "", 0, "First", "apfs", nullptr}, {disk, sizeof disk},
                                Completion::cb, &done);
    ASSERT_TRUE(done.wait());
    expectContract(done);
    EXPECT_EQ(done.status, NVME_STATUS_APP_ERROR);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_TRUE(log.contains("generic application error"));
}

TEST_F(Pipeline, FailedSubmissionOfTheLastStageIsLoggedByDone)
{
    // A delete sends another request before the one with opcode 0x0D, so the same rule now hits
    // the second and last.
    inject({{"type", "reject"}, {"opcode", 0x0D}});
    Completion done;
    driver_cmd_delete_container(con, cntlid, 1, "disk4", Completion::cb, &done);
    ASSERT_TRUE(done.wait());
    expectContract(done);
    EXPECT_EQ(done.status, NVME_STATUS_APP_ERROR);
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_TRUE(log.contains(": pipeline 0x0 failed: generic application error"));
}

TEST_F(Pipeline, DeviceErrorEndsThePipelineWithItsStatus)
{
    // The status reaches the callback unchanged. SC starts at bit 1 and SCT at bit 9, so 0x0004 >>
    // 1 = 2.
    inject({{"type", "fail"}, {"selector", 7}, {"status", 0x0004}});  // SCT 0, SC 2
    Completion done;
    driver_cmd_delete_container(con, cntlid, 1, "disk4", Completion::cb, &done);
    ASSERT_TRUE(done.wait());
    expectContract(done);
    EXPECT_EQ(done.status, 0x0004);
    EXPECT_EQ(sent().size(), 1u);  // the delete never went out
    EXPECT_TRUE(log.contains("invalid field in command"));
}

TEST_F(Pipeline, FailingStageWhileAClaimWaitsLeavesTheGroupBeforeTheCallback)
{
    inject({{"type", "fail"}, {"selector", 6}, {"status", 0x0e08}});
    // Prefilled so that an untouched buffer can be told from one the driver cleared.
    char disk[32] = "as given";
    Completion done;
    driver_cmd_create_container(con, cntlid, {1 << 20, 0, 4096, "", 0, "Claimed", "apfs", nullptr},
                                {disk, sizeof disk}, Completion::cb, &done);
    ASSERT_TRUE(done.wait());
    expectContract(done);
    EXPECT_EQ(done.status, 0x0e08);
    EXPECT_STREQ(disk, "as given");
    EXPECT_EQ(iokit_da::claimCount(), 0);
}

TEST_F(Pipeline, CallbackWaitsForAClaimStillAnswering)
{
    // Hold keeps the claim unanswered until releaseHeld(), which returns how many answers it let
    // go. The disk name depends on that answer, so a callback before it would leave the caller
    // with an empty buffer.
    iokit_da::setClaims(iokit_da::Claims::Hold);
    char disk[32] = {};
    Completion done;
    driver_cmd_create_container(con, cntlid, {1 << 20, 0, 4096, "", 0, "Held", "apfs", nullptr}, {disk, sizeof disk},
                                Completion::cb, &done);
    // Every request has completed once the claim is asked for; the callback still waits.
    ASSERT_TRUE(iokit_da::waitForClaims(1));
    {
        std::lock_guard l(done.m);
        EXPECT_EQ(done.calls, 0);
    }
    EXPECT_EQ(iokit_da::releaseHeld(), 1);
    ASSERT_TRUE(done.wait());
    expectContract(done);
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(std::string(disk).rfind("disk", 0), 0u);
}

TEST_F(Pipeline, DissentingClaimLeavesTheNameUnsetAndTheStatusAlone)
{
    // A refused claim does not fail the command: its requests succeeded, and status 0 with an
    // unset name is what the caller has to expect.
    iokit_da::setClaims(iokit_da::Claims::Dissent);
    char disk[32] = "as given";
    Completion done;
    driver_cmd_create_container(con, cntlid, {1 << 20, 0, 4096, "", 0, "Dissent", "apfs", nullptr},
                                {disk, sizeof disk}, Completion::cb, &done);
    ASSERT_TRUE(done.wait());
    expectContract(done);
    EXPECT_EQ(done.status, 0);
    EXPECT_STREQ(disk, "as given");
    EXPECT_TRUE(log.contains("disk claim has dissenter"));
}

TEST_F(Pipeline, TwoCommandsAtOnceCompleteEachOnItsOwnQueue)
{
    // The joins end when the calls return, not when the commands complete, so both waits are still
    // needed before the queues are compared.
    Completion a, b;
    std::thread ta([&] { driver_cmd_import_container(con, cntlid, 1, Completion::cb, &a); });
    std::thread tb([&] { driver_cmd_import_container(con, cntlid, 3, Completion::cb, &b); });
    ta.join();
    tb.join();
    ASSERT_TRUE(a.wait());
    ASSERT_TRUE(b.wait());
    expectContract(a);
    expectContract(b);
    EXPECT_FALSE(*a.queue == *b.queue);
}

// The caller's thread never waits for a completion: a command whose answer is late returns
// first and calls back later; one answered at once may finish inside the call.
TEST_F(Pipeline, TheCallReturnsWithoutWaitingForALateCompletion)
{
    // An injected rule serves one matching request, which is why the second import below completes
    // without a release.
    inject({{"type", "hold"}, {"selector", 6}});
    Completion late;
    driver_cmd_import_container(con, cntlid, 1, Completion::cb, &late);
    {
        std::lock_guard l(late.m);
        EXPECT_EQ(late.calls, 0);
    }
    ASSERT_EQ(harness->control({{"op", "release"}})["released"], 1);
    ASSERT_TRUE(late.wait());
    expectContract(late);

    Completion now;
    driver_cmd_import_container(con, cntlid, 1, Completion::cb, &now);
    ASSERT_TRUE(now.wait());
    expectContract(now);
}

TEST_F(Pipeline, RequestWithoutCompletionEndsAtTheTimeLimit)
{
    driver_set_request_timeout_ms(200);
    inject({{"type", "hang"}, {"selector", 6}});
    Completion done;
    driver_cmd_import_container(con, cntlid, 1, Completion::cb, &done);
    ASSERT_TRUE(done.wait());
    expectContract(done);
    EXPECT_EQ(done.status, NVME_STATUS_TIMED_OUT);
    EXPECT_TRUE(log.contains("request timed out after 200 ms"));
}

// The watchdog sleeps until the earliest limit of the requests in flight; moving that time as
// requests come and go must leave every other limit standing.
TEST_F(Pipeline, AnEarlierLimitEndsItsRequestWhileALaterOneWaits)
{
    inject({{"type", "hold"}, {"selector", 6}});
    Completion first;
    driver_cmd_import_container(con, cntlid, 1, Completion::cb, &first);
    // The first request must be out before the settings change: it has to take the hold rule, and
    // its limit is fixed when it is sent. Sent later, it would get the 200 ms.
    ASSERT_TRUE(quiven::test::waitUntil([&] { return sent().size() == 1; }));

    driver_set_request_timeout_ms(200);
    inject({{"type", "hang"}, {"selector", 6}});
    Completion second;
    driver_cmd_import_container(con, cntlid, 1, Completion::cb, &second);
    // Ten seconds is less than the first request's minute, so this wait succeeds only if the
    // watchdog moved its wake-up forward for the newer, shorter limit.
    ASSERT_TRUE(second.wait(std::chrono::seconds(10)));
    EXPECT_EQ(second.status, NVME_STATUS_TIMED_OUT);

    {
        std::lock_guard l(first.m);
        EXPECT_EQ(first.calls, 0);  // its limit is a minute away
    }
    harness->control({{"op", "release"}});
    ASSERT_TRUE(first.wait());
    expectContract(first);
    EXPECT_EQ(first.status, 0);
}

TEST_F(Pipeline, ARequestAnsweredBeforeItsLimitLeavesTheNextLimitStanding)
{
    driver_set_request_timeout_ms(1000);
    inject({{"type", "hold"}, {"selector", 6}});
    inject({{"type", "hang"}, {"selector", 6}});
    Completion first, second;
    driver_cmd_import_container(con, cntlid, 1, Completion::cb, &first);
    ASSERT_TRUE(quiven::test::waitUntil([&] { return sent().size() == 1; }));
    driver_cmd_import_container(con, cntlid, 1, Completion::cb, &second);
    // Both limits have to be running before the first request is answered. The release must also
    // come within 1000 ms of the first submission, or that request times out too.
    ASSERT_TRUE(quiven::test::waitUntil([&] { return sent().size() == 2; }));

    harness->control({{"op", "release"}});
    ASSERT_TRUE(first.wait());
    expectContract(first);
    EXPECT_EQ(first.status, 0);
    ASSERT_TRUE(second.wait());
    expectContract(second);
    EXPECT_EQ(second.status, NVME_STATUS_TIMED_OUT);

    // With nothing in flight the watchdog rests; the next request's limit still ends it.
    inject({{"type", "hang"}, {"selector", 6}});
    Completion third;
    driver_cmd_import_container(con, cntlid, 1, Completion::cb, &third);
    ASSERT_TRUE(third.wait());
    EXPECT_EQ(third.status, NVME_STATUS_TIMED_OUT);
}

TEST_F(Pipeline, TimeLimitWithAClaimWaitingEndsTheWaitToo)
{
    driver_set_request_timeout_ms(200);
    // Blind keeps the new disk from being seen, so no claim can finish the wait; the hung
    // request's timeout has to end both.
    iokit_da::setBlind(true);
    inject({{"type", "hang"}, {"selector", 6}});
    char disk[32] = "as given";
    Completion done;
    driver_cmd_create_container(con, cntlid, {1 << 20, 0, 4096, "", 0, "Hang", "apfs", nullptr}, {disk, sizeof disk},
                                Completion::cb, &done);
    ASSERT_TRUE(done.wait());
    expectContract(done);
    EXPECT_EQ(done.status, NVME_STATUS_TIMED_OUT);
    EXPECT_STREQ(disk, "as given");
}

TEST_F(Pipeline, DiskThatNeverAppearsEndsTheClaimWaitAtTheTimeLimit)
{
    driver_set_request_timeout_ms(200);
    // Without a hung request only the claim runs into the limit, and its expiry is logged without
    // becoming the command's status.
    iokit_da::setBlind(true);
    char disk[32] = "as given";
    Completion done;
    driver_cmd_create_container(con, cntlid, {1 << 20, 0, 4096, "", 0, "Unseen", "apfs", nullptr},
                                {disk, sizeof disk}, Completion::cb, &done);
    ASSERT_TRUE(done.wait());
    expectContract(done);
    EXPECT_EQ(done.status, 0);  // every request succeeded; the caller finds no disk name
    EXPECT_STREQ(disk, "as given");
    EXPECT_TRUE(log.contains("ns claim: no disk appeared within 200 ms"));
}

TEST_F(Pipeline, SetupFailureCallsBackInsideTheCall)
{
    std::string longName(5000, 'd');
    Completion done;
    // The name is too long for setup, so the callback has run by the time the call returns and no
    // wait() is needed. A caller must not hold a lock here that its callback takes.
    driver_cmd_terminate_container(con, cntlid, 1, longName.c_str(), Completion::cb, &done);
    {
        std::lock_guard l(done.m);
        EXPECT_EQ(done.calls, 1);  // before the call returned
        EXPECT_EQ(done.status, NVME_STATUS_APP_ERROR);
        EXPECT_TRUE(done.onQueue);
        EXPECT_TRUE(done.releasedFirst);
    }
    EXPECT_TRUE(sent().empty());
}

// NVMe Identify returns 4096 bytes, which need a destination buffer before that stage runs.
int mdtsSetup(driver_op* da, void*)
{
    return driver_buf_alloc(&da->da_dst_buf, 4096) ? 0 : -1;
}

uint64_t lastMdts = 0;
// Reads the port value at the release event, when the stages have run and the record still exists.
// Release precedes the callback, so lastMdts is set once wait() returns.
void mdtsTrace(const driver_op* da, const char* event)
{
    if (std::strcmp(event, "release") == 0)
        lastMdts = da->da_port.dp_mdts;
}

TEST_F(Pipeline, TransferSizeFromMdtsAndMinimumPageSize)
{
    auto old = driver_op_trace;
    driver_op_trace = mdtsTrace;
    Completion done;
    start(mask({DRIVER_IDENTIFY_CTLR, DRIVER_PORT_MDTS}), done, mdtsSetup);
    ASSERT_TRUE(done.wait());
    // The hook is global and is put back after wait(), since an earlier restore could miss the
    // release event.
    driver_op_trace = old;
    EXPECT_EQ(done.status, 0);
    // MPSMIN 0 means pages of 2^12 bytes, and 4096 << 5 = 131072.
    EXPECT_EQ(lastMdts, 131072u);  // MDTS 5, MPSMIN 0
}

class LegacyPort : public Pipeline {
protected:
    void adjust(nlohmann::json& scenario) override
    {
        // NVMe reads an MDTS of 0 as no limit; the driver is expected to take one page, 4096
        // bytes, instead.
        scenario["devices"][0]["mdts"] = 0;
        scenario["devices"][0]["userClientVersion"] = 2;
    }
};

TEST_F(LegacyPort, MdtsZeroIsOnePageAndOldUserClientsReadEightyBytes)
{
    auto old = driver_op_trace;
    driver_op_trace = mdtsTrace;
    Completion done;
    driver_cmd_start({2, con}, {0, cntlid}, mask({DRIVER_IDENTIFY_CTLR, DRIVER_PORT_MDTS}), Completion::cb, &done,
                     mdtsSetup, nullptr);
    ASSERT_TRUE(done.wait());
    driver_op_trace = old;
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(lastMdts, 4096u);
    // The version-2 user client answers 80 bytes; asking for 4096 would be refused.
    uint8_t regs[4096] = {};
    EXPECT_EQ(driver_cmd_read_register({2, con}, cntlid, regs), 0);
}

}  // namespace
