// The hand-over manager over the real driver client, device client and in-process stand-in, with
// its scripted second host "studio" and a recording delegate: hand-overs started here, requests
// answered here, cancels, retries, takes and the job ends the device reports.
#include "ManagerFixture.h"

#include "platform/oslog/OSLog.h"

namespace {

// Drives a hand-over manager from start to finish against a simulated device and checks three
// things after each step: what the delegate was told, which sub-operations reached the device, and
// which hosts hold the container at the end. Work completes asynchronously, so a test serves the
// queues until a condition holds and only then reads the delegate's record of calls. That record
// and the request log grow until cleared, so tests with several stages clear them in between. How
// the second host behaves is set by the script name given at the start.
TEST_F(Manager, APushThenAPullBack)
{
    startWith("confirm");
    // The five parts of this configuration return in the id below: the describing host in
    // brackets, then device, container, kind, source and destination.
    const HandoffConfig push = config(HandoffType::push, self, kTwo);
    EXPECT_FALSE(startAndWait(push));
    ASSERT_TRUE(finishes(1));
    const std::string id = "(current:" + self + ")-" + kDorvex + "-" + nguid + "-push-" + self + "-" + kTwo;
    // The least a hand-over reports is a start, a job id and a finish. Time limits may come in
    // between, in any number.
    ASSERT_GE(delegate->calls.size(), 3u);
    EXPECT_EQ(delegate->calls.front().what, "start");
    EXPECT_EQ(delegate->calls.front().waiting, true);
    EXPECT_EQ(delegate->calls.front().metadata.id(), id);
    EXPECT_EQ(delegate->calls.front().metadata.containerName, "Projects");
    EXPECT_EQ(delegate->calls.front().metadata.dstHostname, "studio");
    auto jobIds = delegate->of("jobId");
    ASSERT_EQ(jobIds.size(), 1u);
    EXPECT_NE(jobIds[0].jobId.value_or(0), 0u);
    // Zero reports pass this loop too; what it demands is that a reported limit is 90 s, counted
    // in nanoseconds.
    for (const auto& t : delegate->of("timeout"))
        EXPECT_EQ(t.timeout, 90'000'000'000u);
    auto finish = delegate->of("finish");
    EXPECT_FALSE(finish[0].error) << finish[0].error->localizedDescription();
    EXPECT_EQ(finish[0].metadata.id(), id);
    EXPECT_EQ(attached(), json::array({kTwo}));
    // The device was refreshed: the driver client sees studio holding it.
    EXPECT_TRUE(serve([&] { return client->getHostsForContainer(kDorvex, nguid).count(kTwo) == 1; }));

    // Pulled back from studio: the session stops waiting at the accept, and it is here again.
    delegate->calls.clear();
    // With the record just cleared, the calls read below belong to the pull alone, and so does the
    // finish waited for.
    EXPECT_FALSE(startAndWait(config(HandoffType::pull, kTwo, self)));
    ASSERT_TRUE(finishes(1));
    auto waiting = delegate->of("waiting");
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].waiting, false);
    EXPECT_FALSE(delegate->of("finish")[0].error) << delegate->of("finish")[0].error->localizedDescription();
    EXPECT_EQ(attached(), json::array({self}));
    // Both calls are known to be there, so comparing their first positions proves that waiting
    // ended before the finish was told.
    const auto order = delegate->order();
    EXPECT_LT(std::find(order.begin(), order.end(), "waiting"), std::find(order.begin(), order.end(), "finish"));
}

TEST_F(Manager, ARefusedStartAndAStartWithoutDelegate)
{
    startWith("confirm");
    // From here on the simulated device refuses the hand-over command, so the start itself fails
    // and no job comes to exist.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"opcode", kHandoff}})
                  .value("result", -1),
              0);
    // One failure is told in two forms. The completion gets the driver client's error as it is;
    // the delegate gets a GenericError whose text names the container and the host and ends with
    // that same error's text.
    auto error = startAndWait(config(HandoffType::push, self, kTwo));
    ASSERT_TRUE(error);
    auto finish = delegate->of("finish");
    ASSERT_EQ(finish.size(), 1u);
    ASSERT_TRUE(finish[0].error);
    ASSERT_TRUE(finish[0].error->as<GenericError>());
    EXPECT_EQ(finish[0].error->localizedDescription(),
              "Failed to start handoff of container \u201CProjects\u201C to \u201Cstudio\u201C: " +
                  error->localizedDescription());
    // The finish offers no way to answer, unlike the retryable one in the unshare test.
    EXPECT_FALSE(finish[0].withCompletion);
    // The completion has the driver client's own error.
    EXPECT_FALSE(error->as<GenericError>());
    EXPECT_TRUE(delegate->of("jobId").empty());

    // The status application's manager has nobody to show a session to: nothing is sent.
    auto alone = std::make_shared<HandoffManager>(client, std::weak_ptr<HandoffManagerDelegate>());
    harness->requests().clear();
    // Swapping the fixture's manager makes the helper start the next hand-over through the one
    // without a delegate.
    manager = alone;
    error = startAndWait(config(HandoffType::push, self, kTwo));
    ASSERT_TRUE(error);
    ASSERT_TRUE(error->as<HandoffError>());
    // Type 0 with code 7 is the status of a cancelled request, which is why the text ends as it
    // does.
    EXPECT_EQ(error->as<HandoffError>()->sct, 0);
    EXPECT_EQ(error->as<HandoffError>()->sc, 7);
    EXPECT_TRUE(error->localizedDescription().ends_with("handoff request was canceled"));
    EXPECT_TRUE(requestsOf(kHandoff).empty());
}

TEST_F(Manager, AnIncomingPullAnswered)
{
    // Each row is one way for a request to end: allowed, denied, or left alone until the time
    // limit. The last column is the status that the device's job must end with.
    struct Row {
        std::optional<HandoffRequestResponse> answer;  // none: left unanswered past the limit
        uint32_t reply;                                // the sub-operation sent, or opStart for none
        int64_t stat;
    } rows[] = {
        {HandoffRequestResponse::allowed, opConfirm, 0},
        {HandoffRequestResponse::denied, opDecline, 21},
        {std::nullopt, opStart, 25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer ? int(*row.answer) : -1);
        startWith("confirm");
        // Set before the request comes in, because the delegate answers from this value; an empty
        // one leaves the request open.
        delegate->requestAnswer = row.answer;
        const uint32_t jobid = incomingPull();
        auto request = delegate->of("request");
        ASSERT_EQ(request.size(), 1u);
        EXPECT_EQ(request[0].timeout, 90'000'000'000u);
        EXPECT_EQ(request[0].metadata.dstHostname, "studio");
        // Moves the simulated jobs 91 s on, just past the limit of 90 s, so the test need not wait
        // for real.
        if (!row.answer)
            harness->tickJobs(91'000);
        // A denial finishes twice: once for the user's refusal and once when the device ends the
        // job. The other two rows finish once.
        ASSERT_TRUE(finishes(row.answer == HandoffRequestResponse::denied ? 2 : 1));
        EXPECT_EQ(harness->jobs(kDorvex)[std::to_string(jobid)]["stat"], row.stat);
        if (row.reply != opStart) {
            EXPECT_EQ(sent(row.reply), 1u);
        } else {
            // After a time-out the device has ended the job by itself, so neither a yes nor a no
            // may be sent.
            EXPECT_EQ(sent(opConfirm) + sent(opDecline), 0u);
        }
        auto finish = delegate->of("finish");
        if (row.answer == HandoffRequestResponse::allowed) {
            EXPECT_EQ(delegate->of("start").size(), 1u);
            EXPECT_EQ(delegate->of("start")[0].waiting, false);
            EXPECT_FALSE(finish[0].error);
            EXPECT_EQ(attached(), json::array({kTwo}));
        } else if (row.answer == HandoffRequestResponse::denied) {
            // The user's denial, then the device's end of it: no HandoffError.
            ASSERT_TRUE(finish[0].error);
            ASSERT_TRUE(finish[0].error->as<NSError>());
            EXPECT_TRUE(finish[0].error->as<NSError>()->isUserCancelled());
            EXPECT_FALSE(finish[1].error);
            EXPECT_EQ(attached(), json::array({self}));
        } else {
            ASSERT_TRUE(finish[0].error);
            EXPECT_EQ(finish[0].error->localizedDescription(),
                      "Failed to transfer container \u201CProjects\u201C to \u201Cstudio\u201C: handoff request timed out");
            EXPECT_EQ(attached(), json::array({self}));
        }
        // Called by hand so that the next row starts from a fresh harness. The framework calls it
        // once more after the test body, so it has to bear being run again on a fixture already
        // torn down.
        TearDown();
    }
}

// The row's answer may come twice (a second click, the time-out's answer after the user's): the
// device hears the first one only, and the session starts once.
TEST_F(Manager, ARequestAnsweredTwiceIsAnsweredOnce)
{
    startWith("confirm");
    delegate->requestAnswer = std::nullopt;
    platform::oslog::ScopedCapture log;
    const uint32_t jobid = incomingPull();
    ASSERT_EQ(delegate->held.size(), 1u);
    // A copy of the callback, which can be called again whatever becomes of the delegate's list.
    auto answer = delegate->held[0];
    // The first answer counts: yes, no, yes gives one confirm and no decline, and the job ends
    // with status 0.
    answer(HandoffRequestResponse::allowed);
    answer(HandoffRequestResponse::denied);
    answer(HandoffRequestResponse::allowed);
    ASSERT_TRUE(finishes(1));
    EXPECT_EQ(sent(opConfirm), 1u);
    EXPECT_EQ(sent(opDecline), 0u);
    EXPECT_EQ(delegate->of("start").size(), 1u);
    EXPECT_EQ(harness->jobs(kDorvex)[std::to_string(jobid)]["stat"], 0);
    EXPECT_EQ(attached(), json::array({kTwo}));
    EXPECT_TRUE(log.contains("answered twice, ignored"));
}

TEST_F(Manager, ARequestBetweenOneHostIsConfirmedWithoutAsking)
{
    startWith("confirm");
    // Source and destination are the same host, so there is nobody to ask about. The answer is OK
    // and the delegate hears nothing.
    HandoffArguments args{HandoffArg{HandoffType::share, nsid, "90s", 1}, HandoffHost{1, self, ""},
                          HandoffHost{1, self, ""}};
    std::optional<ModalResponse> answer;
    // The callback writes to a local by reference, so the test must serve the queue until the
    // answer is in before it reads or leaves it.
    manager->confirmHandoffRequest(args, kDorvex, nguid, [&](ModalResponse r) { answer = r; });
    ASSERT_TRUE(serve([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, ModalResponse::OK);
    EXPECT_TRUE(delegate->calls.empty());
    // Without a kind: abort.
    answer.reset();
    manager->confirmHandoffRequest(HandoffArguments{}, kDorvex, nguid, [&](ModalResponse r) { answer = r; });
    ASSERT_TRUE(serve([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, ModalResponse::abort);
}

TEST_F(Manager, TimeLimitsAndAcceptsReachTheSession)
{
    startWith("confirm");
    struct Row {
        std::optional<std::string> time;
        // "90" has no unit and counts as no limit. The delegate is still told in that case, with
        // an empty value, so three rows make three calls.
        std::optional<uint64_t> timeout;
    } rows[] = {{"90s", 90'000'000'000u}, {"90", std::nullopt}, {std::nullopt, std::nullopt}};
    for (const Row& row : rows) {
        HandoffArguments args{HandoffArg{HandoffType::pull, nsid, row.time, 1}, HandoffHost{1, self, ""},
                              HandoffHost{2, kTwo, "studio"}};
        manager->updateHandoffTimeout(args, kDorvex, nguid);
    }
    manager->handoffAccepted(HandoffArguments{HandoffArg{HandoffType::pull, nsid, "90s", 1}, HandoffHost{1, self, ""},
                                              HandoffHost{2, kTwo, "studio"}},
                             kDorvex, nguid);
    // Without a kind nothing reaches the session.
    manager->updateHandoffTimeout(HandoffArguments{}, kDorvex, nguid);
    manager->handoffAccepted(HandoffArguments{}, kDorvex, nguid);
    // Three limits and one accept make four calls. The drain after it lets a late fifth one, from
    // the arguments without a kind, show up in the comparison of the order.
    ASSERT_TRUE(serve([&] { return delegate->calls.size() == 4; }));
    serve([] { return platform::dispatch::drainMain() == 0; });
    ASSERT_EQ(delegate->order(), (std::vector<std::string>{"timeout", "timeout", "timeout", "waiting"}));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(delegate->calls[i].timeout, rows[i].timeout) << i;
    EXPECT_EQ(delegate->calls[3].waiting, false);
    EXPECT_EQ(delegate->calls[0].metadata.dstHostname, "studio");
}

TEST_F(Manager, ShareWithAllHostsDetachesAWritableContainerFirst)
{
    startWith("confirm");
    // A third host beside this one and the requester, so that sharing with all has a target
    // outside the two parties.
    ASSERT_FALSE(harness->addScriptedHost(kDorvex, "H3", "desk", 3, "confirm").contains("error"));
    refreshDevice();
    harness->requests().clear();
    delegate->requestAnswer = HandoffRequestResponse::shareAll;
    incomingPull();
    ASSERT_TRUE(serve([&] { return !delegate->of("start").empty(); }));
    // The shares started from this host: one to each host of the device but the requester.
    ASSERT_TRUE(serve([&] { return delegate->of("start").size() >= 3; }));
    // A set, since the order among the shares does not matter. The detach took the container from
    // this host, so this host is itself one of the destinations: with H3 that gives two shares,
    // and the pull is the third start.
    std::set<std::string> shared;
    for (const auto& s : delegate->of("start"))
        if (s.metadata.config.type == HandoffType::share) {
            EXPECT_EQ(s.metadata.config.srcId, self);
            shared.insert(s.metadata.config.dstId);
        }
    EXPECT_EQ(shared, (std::set<std::string>{self, "H3"}));
    // The request's own session starts last, after the detach and the share starts; then the
    // device is told yes.
    auto starts = delegate->of("start");
    // The order is the point here: a pull started before the shares would not be last in the
    // record.
    EXPECT_EQ(starts.back().metadata.config.type, HandoffType::pull);
    EXPECT_EQ(starts.back().waiting, false);
    EXPECT_TRUE(serve([&] { return sent(opConfirm) == 1; }));
    EXPECT_TRUE(everyJobEnded());
}

TEST_F(Manager, ShareWithAllHostsOfAWriteProtectedContainerLeavesItAttached)
{
    // The scenario is edited before the device starts, so the container is write-protected from
    // the beginning.
    startWith("confirm", true, [](json& s) {
        for (auto& n : s["devices"][0]["namespaces"])
            if (n["name"] == "Projects")
                n["settings"]["writeProtected"] = true;
    });
    ASSERT_FALSE(harness->addScriptedHost(kDorvex, "H3", "desk", 3, "confirm").contains("error"));
    refreshDevice();
    // Makes sure that the client sees the protection; otherwise the test would run the writable
    // path of the test above.
    ASSERT_TRUE(client->isContainerReadOnly(kDorvex, nguid));
    harness->requests().clear();
    log.clear();
    delegate->requestAnswer = HandoffRequestResponse::shareAll;
    incomingPull("request");
    ASSERT_TRUE(serve([&] { return sent(opConfirm) == 1; }));
    // A vector this time, so that a doubled share would show. Having stayed attached, this host
    // needs no share of its own, and H3 is the one destination left.
    std::vector<std::string> shared;
    for (const auto& s : delegate->of("start"))
        if (s.metadata.config.type == HandoffType::share)
            shared.push_back(s.metadata.config.dstId);
    EXPECT_EQ(shared, std::vector<std::string>{"H3"});
    // No detach is tried, so none can fail.
    EXPECT_FALSE(logged("shareToAllRequest: terminate failed"));
    EXPECT_TRUE(serve([&] { return logged("started share " + nguid + " from " + self + " to H3\n"); }));
    EXPECT_TRUE(everyJobEnded());
}

TEST_F(Manager, AFailedDetachIsLoggedAndTheSharesFollow)
{
    startWith("confirm");
    // The detach (the driver's terminate) is refused.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"selector", 7}})
                  .value("result", -1),
              0);
    delegate->requestAnswer = HandoffRequestResponse::shareAll;
    incomingPull();
    ASSERT_TRUE(serve([&] { return logged("shareToAllRequest: terminate failed: "); }));
    ASSERT_TRUE(serve([&] { return sent(opConfirm) == 1; }));
    // A refused detach does not stop the rest: the shares still start, the one to this host
    // included, and the requester still gets its confirm.
    bool sharedWithSelf = false;
    for (const auto& s : delegate->of("start"))
        sharedWithSelf |= s.metadata.config.type == HandoffType::share && s.metadata.config.dstId == self;
    EXPECT_TRUE(sharedWithSelf);
    EXPECT_TRUE(everyJobEnded());
}

TEST_F(Manager, ACancelWhileWaitingEndsWithoutError)
{
    // The second host never answers under this script, so the push stays waiting and its job can
    // be cancelled in the middle.
    startWith("ignore");
    const HandoffConfig push = config(HandoffType::push, self, kTwo);
    EXPECT_FALSE(startAndWait(push));
    ASSERT_EQ(delegate->of("jobId").size(), 1u);
    // Copied from the reported start, so the cancel names the session by the same id the manager
    // gave it.
    const HandoffSessionMetadata metadata = delegate->of("start")[0].metadata;
    delegate->requestCancel(metadata);
    ASSERT_TRUE(finishes(1));
    // The cancel is sent to the device once as a kill, and the job ends with status 7. That status
    // is the cancelled one, but the finish carries no error because the user asked for it.
    EXPECT_EQ(sent(opKill), 1u);
    const uint32_t jobid = *delegate->of("jobId")[0].jobId;
    EXPECT_EQ(harness->jobs(kDorvex)[std::to_string(jobid)]["stat"], 7);
    EXPECT_FALSE(delegate->of("finish")[0].error);
    EXPECT_EQ(attached(), json::array({self}));

    // A session that never learned its job id cannot be cancelled.
    log.clear();
    // The empty optional inside Ongoing is the job id. Without it there is no job to name to the
    // device, so the manager logs the fact and leaves it at that.
    manager->cancel(HandoffSession{metadata, HandoffSession::Ongoing{true, std::nullopt, true}, std::nullopt,
                                   std::nullopt});
    EXPECT_TRUE(logged("cannot cancel handoff session " + metadata.id() + ": missing jobId"));
}

TEST_F(Manager, AnUnshareDeclinedIsRetriedAsATake)
{
    // The decline does not touch the share made first, which ends without error; it is the unshare
    // that meets it.
    startWith("decline");
    // Shared with studio first: both hold it.
    EXPECT_FALSE(startAndWait(config(HandoffType::share, self, kTwo)));
    ASSERT_TRUE(finishes(1));
    ASSERT_FALSE(delegate->of("finish")[0].error);
    delegate->calls.clear();

    // Must be set before the unshare starts, because the delegate answers the failed finish with
    // it as soon as that comes.
    delegate->finishAnswer = HandoffRequestResponse::allowed;
    EXPECT_FALSE(startAndWait(config(HandoffType::unshare, kTwo, self)));
    // Two ends are expected: the declined unshare, which can be retried, then the take that the
    // answer started.
    ASSERT_TRUE(finishes(2));
    auto finish = delegate->of("finish");
    ASSERT_TRUE(finish[0].error);
    ASSERT_TRUE(finish[0].error->as<HandoffError>());
    EXPECT_TRUE(finish[0].error->as<HandoffError>()->isRetryable());
    EXPECT_TRUE(finish[0].withCompletion);
    // The answer started a take of its own.
    std::vector<std::string> started;
    for (const auto& s : delegate->of("start"))
        started.push_back(s.metadata.id());
    // The take keeps the source and destination of the unshare; in the id only the kind differs.
    const std::string takeId = "(current:" + self + ")-" + kDorvex + "-" + nguid + "-take-" + kTwo + "-" + self;
    EXPECT_NE(std::find(started.begin(), started.end(), takeId), started.end());
    EXPECT_FALSE(finish[1].error) << finish[1].error->localizedDescription();
    EXPECT_EQ(finish[1].metadata.id(), takeId);
    EXPECT_EQ(attached(), json::array({self}));
}

TEST_F(Manager, ATakeByStudioIsToldOnce)
{
    clearNotifications();
    startWith("confirm");
    // Pretends that the desktop application is running, so that the notice is left to the manager
    // with the delegate.
    platform::workspace::Workspace::shared().setRunningLister(
        [] { return std::vector<std::string>{"com.quiven.app.quivenApp"}; });
    json started = harness->startHandoff(kDorvex, kTwo, self, nsid, "take");
    ASSERT_EQ(started.value("result", -1), 0) << started.dump();
    ASSERT_TRUE(finishes(1));
    EXPECT_FALSE(delegate->of("finish")[0].error);
    EXPECT_EQ(attached(), json::array({kTwo}));
    const std::pair<std::string, std::string> told{
        "Read-only Access Revoked", "studio has taken ownership of the shared container \"Projects\""};
    ASSERT_TRUE(serve([&] { return notifications().size() == 1; }));
    EXPECT_EQ(notifications()[0], told);

    // The status application, while the desktop application is not running, tells it itself,
    // for a take that ended cleanly only.
    clearNotifications();
    // From here the process passes for the status application, and the empty list below says that
    // the desktop one is not running. Both are needed for this manager to tell the take itself.
    platform::bundle::installMain({"com.quiven.app.login"});
    platform::workspace::Workspace::shared().setRunningLister([] { return std::vector<std::string>{}; });
    auto status = std::make_shared<HandoffManager>(client, std::weak_ptr<HandoffManagerDelegate>());
    const HandoffArguments args{HandoffArg{HandoffType::take, nsid, std::nullopt, 1}, HandoffHost{1, self, ""},
                                HandoffHost{2, kTwo, "studio"}};
    JobInfo job;
    job.jobid = 9;
    job.name = JobName::handoff;
    job.info = *json_coding::decode<JSONValue>(R"({"name":"handoff"})");
    // Copied from the clean job, so the two differ in nothing but the status inside the info.
    JobInfo failed = job;
    failed.info = *json_coding::decode<JSONValue>(R"({"name":"handoff","ioe_sct":0,"ioe_sc":7})");
    // The failed job goes first. Were it told as well, the count would reach two by the end of the
    // drain below.
    status->handleHandoffUpdate(args, failed, kDorvex, nguid);
    status->handleHandoffUpdate(args, job, kDorvex, nguid);
    ASSERT_TRUE(serve([&] { return notifications().size() == 1; }));
    EXPECT_EQ(notifications()[0], told);
    serve([] { return platform::dispatch::drainMain() == 0; });
    EXPECT_EQ(notifications().size(), 1u);
}

// The status code of a HandoffError has eight bits. 300 does not fit, and cutting it down would
// give 44, a different status, so the reason becomes "unknown".
TEST_F(Manager, AStatusBeyondEightBitsFailsForAnUnknownReason)
{
    startWith("confirm");
    const uint32_t jobid = incomingPull();
    // The job page as the device would write it, with the job over and a code it never sends.
    json page = harness->jobs(kDorvex);
    json& entry = page[std::to_string(jobid)];
    entry["state"] = "JS_FINI";
    entry["stat"] = 1;
    entry["done"] = entry.value("start", json("2026-01-01T00:00:00Z"));
    entry["info"] = {{"name", "handoff"}, {"ioe_sct", 0}, {"ioe_sc", 300}};
    // The page has to be in place before the event that names it. The other way round, the manager
    // could read the old page, in which the job is still running.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "page"}, {"device", kDorvex}, {"lid", 0xCE},
                                {"text", page.dump()}})
                  .value("result", -1),
              0);
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "event"}, {"device", kDorvex}, {"code", 0x703},
                                {"lid", 0xCE}})
                  .value("result", -1),
              0);
    ASSERT_TRUE(finishes(1));
    auto finish = delegate->of("finish");
    ASSERT_TRUE(finish[0].error);
    EXPECT_EQ(finish[0].error->localizedDescription(),
              "Failed to transfer container \u201CProjects\u201C to \u201Cstudio\u201C: unknown");
}

}  // namespace
