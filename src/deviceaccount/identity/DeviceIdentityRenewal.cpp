/*
 * Runs one token renewal as a chain of callbacks: start() queues run(), which picks the first
 * step, and each step sends a request whose answer is put into the shared slots before the next
 * step is queued. A reply that deliver() can store and hand over ends the chain. Otherwise it
 * falls from the refresh grant to the device-signed authorisation, or stops early, and finish()
 * reports the end without a token. The slots have no lock: they rely on each request answering
 * once, so that only one step or answer touches them at a time.
 */
#include "deviceaccount/identity/DeviceIdentityRenewal.h"

#include "cloud/core/CloudAPIError.h"
#include "foundation/host/AppLog.h"
#include "platform/dispatch/Dispatch.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"

#include <fmt/format.h>

#include <variant>

namespace quiven {

namespace {

using platform::dispatch::QoS;
using platform::dispatch::Queue;

// Wraps the alternative the variant holds, not the variant itself, so that afterRefresh() can ask
// the result for a CloudAPIError by its type.
LocalizedError erased(const AuthAPIFailure& failure)
{
    return std::visit([](const auto& e) { return LocalizedError(e); }, failure);
}

// Kept alive only by its callbacks: each pending block or completion holds a shared_ptr to it. It
// must therefore be owned by a shared_ptr before run(), or shared_from_this() throws.
class Renewal : public std::enable_shared_from_this<Renewal> {
public:
    Renewal(DeviceIdentity identity, DeviceIdentity::TokenCompletion completion)
        : identity_(std::move(identity)), completion_(std::move(completion))
    {
    }

    void run()
    {
        if (identity_.refresh)
            refreshStep();
        else
            authorizeStep();
    }

private:
    static Queue worker() { return Queue::global(QoS::UserInitiated); }

    // The request's answer goes into the slots where it arrives; the step goes on from there on
    // the worker queue, whose block sees what the completion wrote.
    DeviceSignInClient::TokenCompletion answer(const char* failureLine, void (Renewal::*next)())
    {
        // Only the pointer failureLine is captured, so the text must outlive the request; the
        // callers pass string literals.
        return [self = shared_from_this(), failureLine, next](std::optional<AuthAPIAuthorizeResponse> reply,
                                                              std::optional<AuthAPIFailure> failure) {
            if (failure) {
                self->error_ = erased(*failure);
                appLog().log(fmt::format("{}{}", failureLine, self->error_->localizedDescription()));
                // Without this reset a later step could deliver an earlier reply. The error has no
                // such reset: if the refresh is refused and the authorisation then replies without
                // an access token, finish() reports the refusal.
                self->response_.reset();
            } else {
                self->response_ = std::move(reply);
            }
            worker().async([self, next] { ((*self).*next)(); });
        };
    }

    void refreshStep()
    {
        identity_.authClient->tokenFromRefresh(*identity_.refresh,
                                               answer("failed to get new access token: ", &Renewal::afterRefresh));
    }

    void afterRefresh()
    {
        if (deliver())
            return;
        const std::string subject = identity_.sub.value_or("none");
        // Null also when there is no error, or when deliver() recorded a reply for another
        // subject; both go on to the authorisation.
        const CloudAPIError* cloud = error_ ? error_->as<CloudAPIError>() : nullptr;
        if (cloud && cloud->kind() == CloudAPIError::Case::requestFailed) {
            // The service was not reached: the refresh token stays for a later attempt.
            appLog().log(fmt::format("access token from refresh token request failed for sub {}: {}", subject,
                                     cloud->text()));
            if (identity_.sub)
                (void)KeychainPersistence::removeFromKeychain(*identity_.sub, KeychainItem::accessTokenAPI);
            finish(std::nullopt);
            return;
        }
        appLog().log(fmt::format("new access token from refresh token failed for sub {}: {}", subject,
                                 error_ ? error_->localizedDescription() : "no tokens and no error"));
        // The service was reached but gave no usable token, so both items go before the
        // authorisation; otherwise the next identity would read the same refresh token and fail
        // again.
        if (identity_.sub) {
            (void)KeychainPersistence::removeFromKeychain(*identity_.sub, KeychainItem::accessTokenAPI);
            (void)KeychainPersistence::removeFromKeychain(*identity_.sub, KeychainItem::refreshTokenAPI);
        }
        authorizeStep();
    }

    void authorizeStep() { identity_.authorize(answer("authorize failed: ", &Renewal::afterAuthorize)); }

    void afterAuthorize()
    {
        if (deliver())
            return;
        appLog().log("authorize failed");
        finish(std::nullopt);
    }

    // A reply with an access token is stored and handed over, unless it names another subject:
    // then it counts as that step's failure.
    bool deliver()
    {
        if (!response_ || !response_->accessToken)
            return false;
        // Stored before the completion runs, so that an identity made inside it already finds the
        // new tokens.
        if (auto refused = identity_.saveTokens(*response_)) {
            error_ = LocalizedError(*refused);
            response_.reset();
            return false;
        }
        completion_(response_->accessToken, std::nullopt);
        return true;
    }

    // Without a token, with the last error recorded (which may still be the refresh's).
    void finish(std::optional<std::string> token)
    {
        std::optional<LocalizedError> error = token ? std::nullopt : error_;
        completion_(std::move(token), std::move(error));
    }

    // A copy, so the caller's identity may be gone once start() has returned.
    const DeviceIdentity identity_;
    const DeviceIdentity::TokenCompletion completion_;
    std::optional<AuthAPIAuthorizeResponse> response_;
    std::optional<LocalizedError> error_;
};

}  // namespace

void DeviceIdentityRenewal::start(const DeviceIdentity& identity, DeviceIdentity::TokenCompletion completion)
{
    auto renewal = std::make_shared<Renewal>(identity, std::move(completion));
    Queue::global(QoS::UserInitiated).async([renewal] { renewal->run(); });
}

}  // namespace quiven
