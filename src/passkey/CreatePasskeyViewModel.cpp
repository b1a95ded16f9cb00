/*
 * Routes the setters through write(), which announces a change before storing it, and builds
 * fail() and retry() on those setters so that they are announced the same way.
 */
#include "passkey/CreatePasskeyViewModel.h"

#include "platform/oslog/Immortal.h"

namespace quiven {

// Returns a reference, so the in-progress case needs an empty string that outlives the call. A
// failure's reference is valid no longer than its State.
const std::string& CreatePasskeyViewModel::State::message() const
{
    static const platform::oslog::Immortal<std::string> none;
    return failure_ ? *failure_ : (*none);
}

CreatePasskeyViewModel::CreatePasskeyViewModel(std::string title, std::string comment, State state, double progress,
                                               RetryAction retryAction)
    : title_(std::move(title)), comment_(std::move(comment)), state_(std::move(state)), progress_(progress),
      retryAction_(std::move(retryAction))
{
}

void CreatePasskeyViewModel::setTitle(const std::string& title) { write(title_, title); }

void CreatePasskeyViewModel::setComment(const std::string& comment) { write(comment_, comment); }

void CreatePasskeyViewModel::setState(const State& state) { write(state_, state); }

void CreatePasskeyViewModel::setProgress(double progress) { write(progress_, progress); }

void CreatePasskeyViewModel::fail(const std::string& message) { setState(State::failed(message)); }

void CreatePasskeyViewModel::retry()
{
    // The panel leaves its failure row before the action runs, so one failure is retried once.
    setState(State::inProgress());
    // Reset before the action runs, since the action may write progress or fail at once and a
    // later reset would overwrite that.
    setProgress(0);
    if (retryAction_)
        retryAction_();
}

}  // namespace quiven
