/*
 * Turns the callback requests of AuthAPIClient into coroutines. Both sign-ins go through
 * awaitAccessToken, which suspends on a Continuation; the completion puts its outcome into a
 * Handoff and posts the resumption to the main queue, where await_resume passes the outcome on.
 * The Handoff is shared, so a late second completion still finds valid memory after the awaiting
 * coroutine has finished.
 */
#include "cloud/signin/CloudSignIn.h"

#include "foundation/logger/Logger.h"
#include "platform/dispatch/Dispatch.h"

#include <atomic>
#include <coroutine>
#include <memory>
#include <optional>

namespace quiven {
namespace {

// What the completion hands to the suspended caller: set once, then the caller resumes on the
// main thread.
struct Handoff {
    std::string label;
    // Atomic because the completion may be called on another queue; the exchange on it lets just
    // one call through.
    std::atomic<bool> completed{false};
    std::optional<AccessTokenResult> result;
    std::coroutine_handle<> waiter;
};

// A failure wins over a response when both are given, and a response without a token counts as no
// data.
AccessTokenResult accessTokenOf(const std::optional<AuthAPIAuthorizeResponse>& response,
                                const std::optional<AuthAPIFailure>& failure)
{
    if (failure)
        return std::unexpected(*failure);
    if (response && response->accessToken)
        return *response->accessToken;
    return std::unexpected(AuthAPIFailure(CloudAPIError::noData()));
}

class Continuation {
public:
    Continuation(std::shared_ptr<Handoff> handoff, std::function<void(AuthAPIClient::TokenCompletion)> start)
        : handoff_(std::move(handoff)), start_(std::move(start))
    {
    }
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        // Stored before start_ runs, because the completion may be called inside start_ and the
        // resumption it posts reads this handle.
        handoff_->waiter = waiter;
        // The completion may run before start_ returns (a request that cannot be built) or on
        // another queue later; either way the caller resumes from the main queue, after this
        // suspension is complete.
        start_([handoff = handoff_](std::optional<AuthAPIAuthorizeResponse> response,
                                    std::optional<AuthAPIFailure> failure) {
            // exchange returns the old value: the first call sees false and goes on, a later one
            // sees true and stops. Without this the result could change while the caller reads it,
            // and a coroutine that is no longer suspended would be resumed.
            if (handoff->completed.exchange(true)) {
                Logger::shared().logInfo(handoff->label + " resumed more than once; the later outcome is dropped",
                                         LogCategory::general);
                return;
            }
            // Written before the resumption is posted, so the result is in place when await_resume
            // reads it.
            handoff->result = accessTokenOf(response, failure);
            platform::dispatch::Queue::main().async([handoff] { handoff->waiter.resume(); });
        });
    }
    // Dereferences without a check, which holds because the one resumption is posted after the
    // result is set. The result is moved out, so it can be read once.
    AccessTokenResult await_resume() const { return std::move(*handoff_->result); }

private:
    std::shared_ptr<Handoff> handoff_;
    std::function<void(AuthAPIClient::TokenCompletion)> start_;
};

}  // namespace

QCoro::Task<AccessTokenResult> awaitAccessToken(std::string label,
                                                std::function<void(AuthAPIClient::TokenCompletion)> start)
{
    auto handoff = std::make_shared<Handoff>();
    handoff->label = std::move(label);
    // A named awaiter: g++ 12 destroys a temporary one within the await expression twice.
    Continuation continuation(handoff, std::move(start));
    co_return co_await continuation;
}

QCoro::Task<AccessTokenResult> getUserAccessTokenAsync(std::string username, std::string password,
                                                       NetworkEnvironment endpoint)
{
    // Kept in this coroutine's frame across the await, so the client outlives the request it
    // started.
    auto client = std::make_unique<AuthAPIClient>(endpoint);
    // The lambda holds references to the client, name and password; they stay valid because they
    // live in this frame, which waits for the request.
    auto request = awaitAccessToken(
        "getUserAccessTokenAsync(username:password:endpoint:)",
        [&](AuthAPIClient::TokenCompletion done) { client->authorizeUser(username, password, std::move(done)); });
    AccessTokenResult token = co_await request;
    client.reset();
    co_return token;
}

QCoro::Task<AccessTokenResult> getDeviceAccessTokenAsync(std::string deviceToken, NetworkEnvironment endpoint)
{
    auto client = std::make_unique<AuthAPIClient>(endpoint);
    auto request = awaitAccessToken(
        "getDeviceAccessTokenAsync(deviceToken:endpoint:)",
        [&](AuthAPIClient::TokenCompletion done) { client->authorizeDevice(deviceToken, std::move(done)); });
    AccessTokenResult token = co_await request;
    client.reset();
    co_return token;
}

}  // namespace quiven
