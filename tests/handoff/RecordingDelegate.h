// The hand-over manager's delegate played by a recorder: every report in order, on the main
// thread (the test's own, which serves the main queue). It answers requests and finish
// completions as the test sets, keeps the sessions waiting for the remote side, and sends the
// user's cancel requests.
#pragma once

#include "handoff/HandoffManagerDelegate.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Each report is appended to `calls`, and some also store a waiting flag or a job id under the
// metadata's id. What is stored feeds later answers: isWaitingForRemoteToAccept reads the last
// flag, and requestCancel puts the last job id into the session it publishes. A test has to set
// requestAnswer and finishAnswer before the report that uses them, because each is read while that
// report is handled. Nothing here takes a lock, so the state relies on reports and test code
// sharing one thread; check() records a failed expectation but does not stop the call.
class RecordingDelegate : public quiven::HandoffManagerDelegate {
public:
    // Filled by position in the methods below, so the order of the fields matters: {"jobId", m,
    // std::nullopt, jobId} skips `waiting` to reach `jobId`. Fields that a report does not carry
    // stay empty.
    struct Call {
        std::string what;  // "start", "finish", "request", "waiting", "jobId", "timeout"
        quiven::HandoffSessionMetadata metadata;
        std::optional<bool> waiting;
        std::optional<uint32_t> jobId;
        std::optional<uint64_t> timeout;
        std::optional<quiven::LocalizedError> error;
        // True only for a "finish" report that came with a callable completion.
        bool withCompletion = false;
    };

    platform::combine::AnyPublisher<quiven::HandoffSession> requestCancelPassthroughSubject() const override
    {
        return cancels.eraseToAnyPublisher();
    }
    void handoffDidStart(const quiven::HandoffSessionMetadata& m, bool waiting) override
    {
        check();
        calls.push_back({"start", m, waiting});
        waitingIds[m.id()] = waiting;
    }
    void handoffDidFinish(const quiven::HandoffSessionMetadata& m, std::optional<quiven::LocalizedError> error,
                          FinishAnswer completion) override
    {
        check();
        // Recorded before the completion runs, so a report that the completion sets off comes
        // after this one in `calls`.
        calls.push_back({"finish", m, std::nullopt, std::nullopt, std::nullopt, error, bool(completion)});
        if (completion)
            completion(finishAnswer);
    }
    void handoffDidReceiveRequest(const quiven::HandoffSessionMetadata& m, std::optional<uint64_t> timeout,
                                  quiven::HandoffSession::Answer completion) override
    {
        check();
        calls.push_back({"request", m, std::nullopt, std::nullopt, timeout});
        // The answer goes through the main queue, so the manager gets it after this report has
        // returned and not from inside it. It is copied here; changing requestAnswer afterwards
        // does not alter an answer already queued.
        if (requestAnswer)
            platform::dispatch::Queue::main().async([completion, a = *requestAnswer] { completion(a); });
        else
            held.push_back(completion);
    }
    void handoffDidUpdate(const quiven::HandoffSessionMetadata& m, bool waiting) override
    {
        check();
        calls.push_back({"waiting", m, waiting});
        waitingIds[m.id()] = waiting;
    }
    void handoffDidUpdate(const quiven::HandoffSessionMetadata& m, uint32_t jobId) override
    {
        check();
        calls.push_back({"jobId", m, std::nullopt, jobId});
        jobIds[m.id()] = jobId;
    }
    void handoffDidUpdate(const quiven::HandoffSessionMetadata& m, std::optional<uint64_t> timeout) override
    {
        check();
        calls.push_back({"timeout", m, std::nullopt, std::nullopt, timeout});
    }
    bool isWaitingForRemoteToAccept(const quiven::HandoffSessionMetadata& m) override
    {
        check();
        auto it = waitingIds.find(m.id());
        // An id that was never reported counts as not waiting.
        return it != waitingIds.end() && it->second;
    }
    bool isCancelRequested(const quiven::HandoffSessionMetadata& m) override
    {
        check();
        return cancelled.count(m.id()) > 0;
    }

    // The user cancels the session of the metadata, with the job id it learned.
    void requestCancel(const quiven::HandoffSessionMetadata& m)
    {
        // Marked before the session is sent, so a subscriber that asks isCancelRequested while
        // handling it already gets true.
        cancelled.insert(m.id());
        // Stays empty when no job id was reported for this session; the cancel is sent all the
        // same.
        std::optional<uint32_t> jobId;
        if (auto it = jobIds.find(m.id()); it != jobIds.end())
            jobId = it->second;
        cancels.send(quiven::HandoffSession{m, quiven::HandoffSession::Ongoing{true, std::nullopt, true}, jobId,
                                            std::nullopt});
    }

    std::vector<Call> of(const std::string& what) const
    {
        // Copies, so the result stays as it was when later reports grow `calls`. A name that
        // matches nothing gives an empty list, not a failure.
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.what == what)
                out.push_back(c);
        return out;
    }
    std::vector<std::string> order() const
    {
        std::vector<std::string> out;
        for (const Call& c : calls)
            out.push_back(c.what);
        return out;
    }

    std::vector<Call> calls;
    std::optional<quiven::HandoffRequestResponse> requestAnswer;  // none: kept in `held`
    // Handed to the completion as it is, so an unset value reaches the manager as no answer.
    std::optional<quiven::HandoffRequestResponse> finishAnswer;
    // The fixture's TearDown empties this before it lets go of the manager.
    std::vector<quiven::HandoffSession::Answer> held;
    std::map<std::string, bool> waitingIds;
    std::map<std::string, uint32_t> jobIds;
    std::set<std::string> cancelled;
    platform::combine::PassthroughSubject<quiven::HandoffSession> cancels;

private:
    // The manager reports on the main queue only.
    static void check() { EXPECT_TRUE(platform::dispatch::Queue::main().isCurrent()); }
};
