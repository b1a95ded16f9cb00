// The sessions list the desktop application keeps: fed by the hand-over manager over the real
// driver client and stand-in (studio, H2, answering as scripted) and by direct calls on the
// main queue.
#include "ManagerFixture.h"

#include "handoff/HandoffSessionsViewModel.h"
#include "platform/sound/RecordingPlayer.h"

#include <thread>

namespace {

using Status = HandoffSession::Status;

// The tests give sessions that are listed together a different nguid, so that each gets an entry
// of its own instead of replacing another.
HandoffSessionMetadata meta(HandoffType type, std::string src, std::string dst, std::string current,
                            std::string nguid = "N1")
{
    return HandoffSessionMetadata{"Projects", "studio", "studio",
                                  HandoffConfig{type, std::move(src), std::move(dst), "F1", std::move(nguid),
                                                std::move(current)}};
}

// Keeps the list's order, so a comparison with it checks the place of a session as well as its
// presence.
std::vector<std::string> ids(const std::vector<HandoffSession>& sessions)
{
    std::vector<std::string> out;
    for (const auto& s : sessions)
        out.push_back(s.id());
    return out;
}

// The model is driven in two ways: by direct calls from the test body, or as managerDelegate, set
// before startWith, so that the manager's callbacks land in it.
class SessionsModel : public Manager {
protected:
    void SetUp() override
    {
        Manager::SetUp();
        // The player is shared by the whole process; the recording one counts beeps, which the
        // tests then read from sound.
        platform::sound::Sound::setPlayer(sound);
    }
    // The base goes first, so a beep during its teardown still meets the recorder; the shared
    // player is then cleared so that it doesn't carry over into the next test.
    void TearDown() override
    {
        Manager::TearDown();
        platform::sound::Sound::setPlayer(nullptr);
    }
    // Wants the exact level and the whole message, and looks once at what is already captured,
    // without waiting.
    bool loggedAt(platform::oslog::Type type, const std::string& text) const
    {
        for (const auto& r : log.records())
            if (r.type == type && r.message == text)
                return true;
        return false;
    }
    // Returns a pointer into the copy held in current, or null for an id that is not listed. The
    // next call replaces that copy, so a pointer must not be kept across calls, and it doesn't
    // show later changes of the model.
    const HandoffSession* stored(const std::string& id)
    {
        current = model->sessions();
        for (const auto& s : current)
            if (s.id() == id)
                return &s;
        return nullptr;
    }

    std::shared_ptr<HandoffSessionsViewModel> model = std::make_shared<HandoffSessionsViewModel>();
    std::shared_ptr<platform::sound::RecordingPlayer> sound = std::make_shared<platform::sound::RecordingPlayer>();
    std::vector<HandoffSession> current;
    // H1 is the current holder in both: in pull H2 is the source, in push H1 is.
    const HandoffSessionMetadata pull = meta(HandoffType::pull, "H2", "H1", "H1");
    const HandoffSessionMetadata push = meta(HandoffType::push, "H1", "H2", "H1", "N2");
};

TEST_F(SessionsModel, ARepeatedRequestKeepsItsPlaceWithTheNewCompletionAndTimeOut)
{
    std::vector<std::string> answered;
    model->handoffDidReceiveRequest(pull, 30'000'000'000u, [&](HandoffRequestResponse) { answered.push_back("first"); });
    // The push listed between the two requests makes the place visible: had the second request
    // been appended, the order would be push, pull.
    model->handoffDidStart(push, true);
    model->handoffDidReceiveRequest(pull, 60'000'000'000u, [&](HandoffRequestResponse) { answered.push_back("second"); });
    ASSERT_EQ(ids(model->sessions()), (std::vector<std::string>{pull.id(), push.id()}));
    const HandoffSession* s = stored(pull.id());
    EXPECT_EQ(s->timeout, 60'000'000'000u);
    EXPECT_FALSE(s->jobId);
    // Just the second closure runs: the first is dropped with the replaced status and never gets
    // an answer.
    std::get<HandoffSession::Requested>(s->status).completion(HandoffRequestResponse::allowed);
    EXPECT_EQ(answered, std::vector<std::string>{"second"});
    EXPECT_TRUE(logged("HandoffSessionsViewModel: did receive handoff request " + pull.id()));
    EXPECT_TRUE(logged("HandoffSessionsViewModel: did start handoff " + push.id()));
    // A start also logs the waiting update, with its flag printed as 1.
    EXPECT_TRUE(logged("HandoffSessionsViewModel: handoffDidUpdate " + push.id() + " - waitingForRemoteToAccept: 1"));
}

// handoffDidUpdate is overloaded on its second argument: uint32_t is a job id, an optional
// uint64_t a time-out and bool the waiting flag. The explicit types matter, as a plain 7 would be
// ambiguous.
TEST_F(SessionsModel, JobIdsAndTimeOutsReachOnlyStoredSessions)
{
    // A job id for an unknown id adds nothing.
    model->handoffDidUpdate(pull, uint32_t(7));
    EXPECT_TRUE(model->sessions().empty());
    EXPECT_TRUE(loggedAt(platform::oslog::Type::Error,
                         "HandoffSessionsViewModel: handoffDidUpdate " + pull.id() + " - jobId: 7, missing session"));

    model->handoffDidStart(pull, true);
    model->handoffDidUpdate(pull, uint32_t(7));
    // Unlike the time-out below, a job id may be replaced: 9 takes the place of 7.
    model->handoffDidUpdate(pull, uint32_t(9));
    EXPECT_EQ(stored(pull.id())->jobId, 9u);
    EXPECT_TRUE(logged("HandoffSessionsViewModel: handoffDidUpdate " + pull.id() + " - jobId: 9"));

    // The time-out is set once; a second one, an absent one and one for an unknown id are refused.
    const std::string refused = "HandoffSessionsViewModel: handoffDidUpdate " + pull.id() + " - no timeout update";
    // The session has no time-out yet, so this refusal is due to the absent value alone.
    model->handoffDidUpdate(pull, std::optional<uint64_t>());
    EXPECT_TRUE(loggedAt(platform::oslog::Type::Error, refused));
    EXPECT_FALSE(stored(pull.id())->timeout);
    // Time-outs are in nanoseconds. The log cuts them to whole seconds, 30'999'999'999 giving 30,
    // while the session keeps the full value.
    model->handoffDidUpdate(pull, std::optional<uint64_t>(30'999'999'999u));
    EXPECT_TRUE(logged("HandoffSessionsViewModel: handoffDidUpdate " + pull.id() + " - timeout: 30"));
    // The same refusal was logged for the absent value above; without clearing, the next check
    // would pass on that old record.
    log.clear();
    model->handoffDidUpdate(pull, std::optional<uint64_t>(60'000'000'000u));
    EXPECT_TRUE(loggedAt(platform::oslog::Type::Error, refused));
    EXPECT_EQ(stored(pull.id())->timeout, 30'999'999'999u);
    EXPECT_EQ(stored(pull.id())->jobId, 9u);
    model->handoffDidUpdate(push, std::optional<uint64_t>(60'000'000'000u));
    EXPECT_TRUE(loggedAt(platform::oslog::Type::Error,
                         "HandoffSessionsViewModel: handoffDidUpdate " + push.id() + " - no timeout update"));
    EXPECT_EQ(model->sessions().size(), 1u);

    // A waiting update starts the session afresh: no job id, no time-out.
    model->handoffDidUpdate(pull, false);
    // Fetched anew, since the update replaced the session and an earlier pointer would show the
    // old copy.
    const HandoffSession* s = stored(pull.id());
    EXPECT_FALSE(s->jobId);
    EXPECT_FALSE(s->timeout);
    EXPECT_FALSE(std::get<HandoffSession::Ongoing>(s->status).waitingForRemoteToAccept);
    EXPECT_FALSE(model->isWaitingForRemoteToAccept(pull));
}

// No error and a user cancel both remove the session and call the completion, if there is one,
// with no answer. Other errors keep the session as failed, with a beep and the completion
// uncalled. The exception is the unshare towards H1 with (0, 21): given a completion, it becomes a
// retry that holds it.
TEST_F(SessionsModel, FinishOutcomes)
{
    const HandoffSessionMetadata unshare = meta(HandoffType::unshare, "H2", "H1", "H1", "N3");
    // Differs from unshare in its swapped ends and its nguid; H1 is still the current holder. With
    // the same error and a completion it must fail instead of offering a retry.
    const HandoffSessionMetadata unshareElsewhere = meta(HandoffType::unshare, "H1", "H2", "H1", "N4");
    struct Row {
        const char* what;
        HandoffSessionMetadata metadata;
        std::optional<LocalizedError> error;
        bool withCompletion;
        const char* outcome;  // "removed", "failed", "retry"
        int beeps;
    } rows[] = {
        {"clean, with completion", pull, std::nullopt, true, "removed", 0},
        {"clean, without completion", pull, std::nullopt, false, "removed", 0},
        {"user cancelled", pull, LocalizedError(NSError::userCancelled()), true, "removed", 0},
        {"another platform error", pull, LocalizedError(NSError{"NSCocoaErrorDomain", 3071}), false, "failed", 1},
        {"generic", push, LocalizedError(GenericError{"it broke"}), true, "failed", 1},
        {"retry condition, no completion", unshare, LocalizedError(HandoffError(unshare, 0, 21)), false, "failed", 1},
        {"retry condition, completion", unshare, LocalizedError(HandoffError(unshare, 0, 21)), true, "retry", 1},
        {"unshare with (0, 0)", unshare, LocalizedError(HandoffError(unshare, 0, 0)), true, "failed", 1},
        {"unshare this host gives", unshareElsewhere, LocalizedError(HandoffError(unshareElsewhere, 0, 21)), true,
         "failed", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a fresh model and player, so sessions and beeps of the row before don't
        // count. The new player must be installed again, or beeps would go to the old one.
        model = std::make_shared<HandoffSessionsViewModel>();
        sound = std::make_shared<platform::sound::RecordingPlayer>();
        platform::sound::Sound::setPlayer(sound);
        // A bystander, listed first: it must survive a removal, leaving a size of 1, and it lets
        // the back() check tell that a failed session stays behind it.
        model->handoffDidStart(meta(HandoffType::share, "H1", "H2", "H1", "N9"), true);
        model->handoffDidStart(row.metadata, true);
        // Gives the session a job id to lose, so that its absence after a failure shows it was
        // cleared.
        model->handoffDidUpdate(row.metadata, uint32_t(5));
        // The optional elements tell a completion called with no answer, one empty element, from
        // one that was not called, an empty vector.
        std::vector<std::optional<HandoffRequestResponse>> answers;
        HandoffManagerDelegate::FinishAnswer completion;
        if (row.withCompletion)
            completion = [&](std::optional<HandoffRequestResponse> r) { answers.push_back(r); };
        // Rows share ids and texts: the first two both log "null" for pull, so the second could
        // pass on the first one's record.
        log.clear();
        model->handoffDidFinish(row.metadata, row.error, completion);
        EXPECT_TRUE(logged("HandoffSessionsViewModel: did finish handoff " + row.metadata.id() + " with error: " +
                           (row.error ? row.error->localizedDescription() : "null")));
        EXPECT_EQ(sound->beeps(), row.beeps);
        const HandoffSession* s = stored(row.metadata.id());
        if (std::string(row.outcome) == "removed") {
            EXPECT_FALSE(s);
            EXPECT_EQ(answers.size(), row.withCompletion ? 1u : 0u);
            if (!answers.empty()) {
                EXPECT_FALSE(answers[0]);
            }
            EXPECT_EQ(model->sessions().size(), 1u);
            continue;
        }
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->jobId);
        EXPECT_FALSE(s->timeout);
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(ids(model->sessions()).back(), row.metadata.id());
        if (std::string(row.outcome) == "failed") {
            ASSERT_TRUE(std::holds_alternative<HandoffSession::Failed>(s->status));
            EXPECT_EQ(std::get<HandoffSession::Failed>(s->status).errorMessage, row.error->localizedDescription());
        } else {
            ASSERT_TRUE(std::holds_alternative<HandoffSession::Retry>(s->status));
            // The retry status carries the finish completion itself, so answering it reaches
            // answers, which was empty until now.
            std::get<HandoffSession::Retry>(s->status).completion(HandoffRequestResponse::allowed);
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0], HandoffRequestResponse::allowed);
        }
    }
    // An error for an id that is not listed appends a failed session.
    model->handoffDidFinish(pull, LocalizedError(GenericError{"late"}), {});
    // The model is still that of the last row, with the bystander and the failed unshare, so pull
    // comes third.
    EXPECT_EQ(ids(model->sessions()).back(), pull.id());
}

TEST_F(SessionsModel, QuestionsAndRemovals)
{
    // A request may come without a time-out.
    model->handoffDidReceiveRequest(pull, std::nullopt, [](HandoffRequestResponse) {});
    model->handoffDidStart(push, true);
    // A request counts as neither cancelled nor waiting, and below an unknown id gets the same two
    // answers instead of an error.
    EXPECT_FALSE(model->isCancelRequested(pull));
    EXPECT_FALSE(model->isWaitingForRemoteToAccept(pull));
    EXPECT_FALSE(model->isCancelRequested(push));
    EXPECT_TRUE(model->isWaitingForRemoteToAccept(push));
    const HandoffSessionMetadata unknown = meta(HandoffType::take, "H2", "H1", "H1", "N7");
    EXPECT_FALSE(model->isCancelRequested(unknown));
    EXPECT_FALSE(model->isWaitingForRemoteToAccept(unknown));

    // The removal is logged even when nothing matches, and the list stays as it was.
    model->removeSession(unknown.id());
    EXPECT_TRUE(logged("HandoffSessionsViewModel: removing session with id " + unknown.id()));
    EXPECT_EQ(model->sessions().size(), 2u);
    model->removeSession(pull.id());
    EXPECT_EQ(ids(model->sessions()), std::vector<std::string>{push.id()});
}

TEST_F(SessionsModel, ACancelRequestMarksTheSessionAndEmitsItOnce)
{
    std::vector<HandoffSession> emitted;
    // Subscribed before the cancel, since a passthrough subject doesn't replay earlier values to a
    // late subscriber.
    auto subscription = model->requestCancelPassthroughSubject().sink([&](const HandoffSession& s) { emitted.push_back(s); });
    std::vector<size_t> publications;
    auto sessions = model->sessionsPublisher().sink([&](const std::vector<HandoffSession>& s) { publications.push_back(s.size()); });
    model->handoffDidStart(push, true);
    model->handoffDidUpdate(push, uint32_t(7));
    model->handoffDidUpdate(push, std::optional<uint64_t>(30'000'000'000u));
    // This copy has job id 7 and a time-out of 30 s. The cancel keeps the job id and the waiting
    // flag but drops the time-out, so the missing time-out in emitted[0] shows that the changed
    // session was sent, not this copy.
    const HandoffSession shown = model->sessions()[0];
    model->requestCancel(shown);
    const HandoffSession* s = stored(push.id());
    const auto& ongoing = std::get<HandoffSession::Ongoing>(s->status);
    EXPECT_TRUE(ongoing.waitingForRemoteToAccept);
    EXPECT_EQ(ongoing.cancelRequest, true);
    EXPECT_EQ(s->jobId, 7u);
    EXPECT_FALSE(s->timeout);
    EXPECT_TRUE(model->isCancelRequested(push));
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].jobId, 7u);
    EXPECT_FALSE(emitted[0].timeout);
    // The list changed before the subject sent: once at subscription, four changes.
    EXPECT_EQ(publications.size(), 5u);
}

TEST_F(SessionsModel, FedByTheManagerAnIncomingPullIsAskedAndEndsCleanly)
{
    managerDelegate = model;
    startWith("confirm");
    harness->startHandoff(kDorvex, kTwo, self, nsid, "pull");
    // Waits for the time-out as well as the request, because the lines below read both.
    ASSERT_TRUE(serve([&] {
        auto list = model->sessions();
        return list.size() == 1 && std::holds_alternative<HandoffSession::Requested>(list[0].status) && list[0].timeout;
    }));
    HandoffSession request = model->sessions()[0];
    EXPECT_EQ(request.timeout, 90'000'000'000u);
    EXPECT_EQ(request.metadata.dstHostname, "studio");
    EXPECT_EQ(request.metadata.containerName, "Projects");
    // Answering through a copy is enough: its completion still leads to the manager, which sends
    // the confirm, and the container moves to studio.
    std::get<HandoffSession::Requested>(request.status).completion(HandoffRequestResponse::allowed);
    ASSERT_TRUE(serve([&] { return model->sessions().empty(); }));
    EXPECT_EQ(sent(opConfirm), 1u);
    EXPECT_EQ(attached(), json::array({kTwo}));
    EXPECT_EQ(sound->beeps(), 0);
    // Keeps serving until drainMain returns 0, so that no main-queue work is left over when the
    // test's objects go.
    EXPECT_TRUE(serve([] { return platform::dispatch::drainMain() == 0; }));
}

TEST_F(SessionsModel, FedByTheManagerACancelReachesTheDevice)
{
    managerDelegate = model;
    // Studio leaves the push unanswered, so the session stays waiting and can be cancelled.
    startWith("ignore");
    bool started = false;
    manager->startHandoff(config(HandoffType::push, self, kTwo), [&](std::optional<LocalizedError>) { started = true; });
    // The start callback, job id and time-out must all have arrived: shown is copied next, and its
    // job id is dereferenced after the session has left the list.
    ASSERT_TRUE(serve([&] {
        auto list = model->sessions();
        return started && list.size() == 1 && list[0].jobId && list[0].timeout;
    }));
    const HandoffSession shown = model->sessions()[0];
    EXPECT_TRUE(model->isWaitingForRemoteToAccept(shown.metadata));
    model->requestCancel(shown);
    // True as soon as requestCancel returns, while the kill command reaches the device later and
    // has to be waited for.
    EXPECT_TRUE(model->isCancelRequested(shown.metadata));
    ASSERT_TRUE(serve([&] { return sent(opKill) == 1; }));
    // The cancel ends the job without an error: the session goes, nothing beeps.
    ASSERT_TRUE(serve([&] { return model->sessions().empty(); }));
    EXPECT_EQ(harness->jobs(kDorvex)[std::to_string(*shown.jobId)]["stat"], 7);
    EXPECT_EQ(sound->beeps(), 0);
    EXPECT_EQ(attached(), json::array({self}));
    EXPECT_TRUE(serve([] { return platform::dispatch::drainMain() == 0; }));
}

TEST_F(SessionsModel, FedByTheManagerARequestPastItsLimitFailsWithABeep)
{
    managerDelegate = model;
    startWith("confirm");
    harness->startHandoff(kDorvex, kTwo, self, nsid, "pull");
    ASSERT_TRUE(serve([&] { return model->sessions().size() == 1; }));
    // 91'000 ms is one second past the request's limit of 90 s, and nobody has answered it.
    harness->tickJobs(91'000);
    ASSERT_TRUE(serve([&] {
        auto list = model->sessions();
        // The session is already listed as a request, so the size alone would not show that the
        // failure has arrived.
        return list.size() == 1 && std::holds_alternative<HandoffSession::Failed>(list[0].status);
    }));
    EXPECT_EQ(std::get<HandoffSession::Failed>(model->sessions()[0].status).errorMessage,
              "Failed to transfer container \u201CProjects\u201D to \u201Cstudio\u201D: handoff request timed out");
    EXPECT_EQ(sound->beeps(), 1);
    EXPECT_TRUE(serve([] { return platform::dispatch::drainMain() == 0; }));
}

using SessionsModelDeathTest = SessionsModel;

TEST_F(SessionsModelDeathTest, ChangesOffTheMainThreadStopTheProgram)
{
    // This style runs the binary again for each death check instead of continuing in a bare fork,
    // which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts any output, so just the death counts. The join keeps the statement
    // from ending before the thread has made its call.
    EXPECT_DEATH(std::thread([&] { model->handoffDidStart(pull, true); }).join(), "");
    // The start above ran in a child process, so pull is not listed here; the call has to stop the
    // program even with nothing to remove.
    EXPECT_DEATH(std::thread([&] { model->removeSession(pull.id()); }).join(), "");
}

TEST_F(SessionsModelDeathTest, ACancelOfARequestStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    model->handoffDidReceiveRequest(pull, std::nullopt, [](HandoffRequestResponse) {});
    const HandoffSession requested = model->sessions()[0];
    EXPECT_DEATH(model->requestCancel(requested), "handoff session is not compatible with request cancellation: ");
    // With the flag false the session is ongoing but no longer waiting for the remote side, and it
    // is refused just like the request above.
    model->handoffDidStart(push, false);
    const HandoffSession accepted = model->sessions().back();
    EXPECT_DEATH(model->requestCancel(accepted), "not compatible with request cancellation");
}

}  // namespace
