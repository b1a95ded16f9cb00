/*
 * Turns an endpoint into one HTTP exchange and sorts the answer into success or a kind of failure.
 * `makeRequest` builds the request without sending it; `send` adds a token, suspends on an
 * AnswerAwaiter, then checks in a fixed order: a bound that cut the reply off, a missing HTTP
 * status, the status itself. The awaiter copies what is needed out of the Qt reply, so the resumed
 * coroutine works on its own data. Overlapping requests share the token state and the network
 * access.
 */
#include "cloud/api/QuivenAPIClient.h"

#include <chrono>
#include <coroutine>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include <QNetworkReply>
#include <QStringDecoder>
#include <QUrl>

#include "cloud/api/EndpointURL.h"
#include "cloud/core/CloudNetwork.h"
#include "cloud/core/HTTPSession.h"
#include "cloud/core/CloudAPIServerError.h"
#include "foundation/host/AppLog.h"

namespace quiven {

namespace {

constexpr std::string_view kPrivate = "<private>";

void logLine(const std::string& line)
{
    cloudLog().log(line);
}

// The body as UTF-8 text, "nil" when it is not UTF-8.
std::string bodyText(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion to QString does the decoding, so it has to come before `hasError`. With
    // `auto` the decoder would hand back a lazy proxy, and the check would run before any byte was
    // read.
    const QString text = decoder(body);
    return decoder.hasError() ? "nil" : text.toStdString();
}

// What the answer to a request brought, taken while its reply is still there.
struct Answer {
    // Invalid when no HTTP response arrived; `send` relies on that to tell a transport failure
    // from an HTTP error.
    QVariant status;
    QByteArray body;
    QUrl url;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    std::optional<platform::network::Bound> passed;  // the bound the answer was cut off at
};

// Sends a request and resumes the awaiting coroutine with its answer, once redirects within its
// origin have been followed.
class AnswerAwaiter {
public:
    AnswerAwaiter(platform::network::NetworkAccess& network, platform::network::Outgoing outgoing)
        : network_(network), outgoing_(std::move(outgoing))
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller)
    {
        // Moves the request out, so an awaiter serves one `co_await` only. The callback keeps
        // `this`, so the awaiter must stay in place until the answer is in; as a local of the
        // suspended coroutine it does.
        network_.send(std::move(outgoing_), platform::network::Redirects::sameOrigin,
                      {nullptr, [this, caller](QNetworkReply& reply) {
                           answer_ = {reply.attribute(QNetworkRequest::HttpStatusCodeAttribute), reply.readAll(),
                                      reply.url(), reply.error(), reply.errorString(),
                                      platform::network::passedBound(reply)};
                           // Runs the rest of the coroutine inside this callback, so `answer_`
                           // must be filled first. The awaiter may be gone when this returns:
                           // nothing after it may touch `this`.
                           caller.resume();
                       }});
    }
    Answer await_resume() { return std::move(answer_); }

private:
    platform::network::NetworkAccess& network_;
    platform::network::Outgoing outgoing_;
    Answer answer_;
};

}  // namespace

QuivenAPIClient::QuivenAPIClient() = default;
QuivenAPIClient::~QuivenAPIClient() = default;

void QuivenAPIClient::updateAccessToken(std::string token)
{
    state_.updateAccessToken(std::move(token));
}

void QuivenAPIClient::updateDeviceToken(std::string token)
{
    state_.updateDeviceToken(std::move(token));
}

platform::network::NetworkAccess& QuivenAPIClient::network()
{
    // No lock guards this check, which relies on calls coming from one thread. Once made, the
    // access is not replaced, so the reference holds as long as the client does.
    if (!network_)
        network_ = makeCloudNetworkAccess();
    return *network_;
}

std::expected<URLRequest, HTTPClient::Failure> QuivenAPIClient::makeRequest(const Endpoint& endpoint) const
{
    const QUrl url =
        endpointURL(endpoint.scheme(), endpoint.host(), endpoint.port(), endpoint.path(), endpoint.queryParameters());
    // Validity alone is not enough: a QUrl such as "v1/projects" is valid but relative, with no
    // scheme to send it by.
    if (!url.isValid() || url.isRelative())
        return std::unexpected(URLError{URLError::Code::badURL});
    auto body = endpoint.bodyData();
    if (!body)
        return std::unexpected(body.error());

    URLRequest out{QNetworkRequest(url), QByteArray(rawValue(endpoint.method()).data()), std::nullopt};
    // One minute in milliseconds without any data moving. A slow but steady reply does not trip
    // it; the `wholeRequest` bound given in `send` covers that.
    out.request.setTransferTimeout(60 * 1000);
    if (auto fields = endpoint.header())
        for (const auto& [name, value] : *fields)
            out.request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    // Three outcomes are told apart: an error has already returned, an absent body leaves
    // `out.body` unset, and an empty string still counts as a body.
    if (*body)
        out.body = QByteArray::fromStdString(**body);
    return out;
}

QCoro::Task<HTTPClient::Outcome> QuivenAPIClient::send(const Endpoint& endpoint, Decode decode, MatchError match)
{
    auto built = makeRequest(endpoint);
    if (!built)
        co_return std::unexpected(built.error());
    // Taken before the first suspension: the next request is the one that asked first.
    // An endpoint that brings its own credentials leaves the stored device token for the next.
    if (!built->request.hasRawHeader("Authorization"))
        if (auto token = state_.tokenForRequest())
            built->request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + *token));

    const auto start = std::chrono::steady_clock::now();
    if (minimumLevel() == LogLevel::debug)
        logLine(fmt::format("Request to {} with method {}", kPrivate, built->method.toStdString()));
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    // Bounded as the completion-style core bounds its replies read into memory.
    const ReplyLimits limits;
    AnswerAwaiter sending(network(), {built->request, built->method, built->body, {limits.replyBytes, limits.wholeRequest}});
    Answer reply = co_await sending;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Comes before the status check because a reply cut off in its body may already carry a 200,
    // and its partial body would then be decoded.
    if (reply.passed) {
        // Shifting by 20 divides by 1048576, so a bound of 8388608 bytes would read as 8 MiB; a
        // remainder is dropped.
        const std::string why = *reply.passed == platform::network::Bound::bodyBytes
                                    ? fmt::format("The reply is larger than {} MiB.", limits.replyBytes >> 20)
                                    : fmt::format("The request took longer than {} s.",
                                                  std::chrono::duration_cast<std::chrono::seconds>(limits.wholeRequest).count());
        logLine(fmt::format("Error after {:.2f}s: {}", seconds, why));
        co_return std::unexpected(CloudAPIError::requestFailed(why));
    }

    // Qt also sets an error for replies such as a 404, but those have a status and are sorted by
    // it further down. Only an exchange without a status ends here.
    if (!reply.status.isValid()) {
        if (reply.error != QNetworkReply::NoError) {
            logLine("Error: " + reply.errorString.toStdString());
            co_return std::unexpected(URLError{URLError::Code::unknown});
        }
        logLine(fmt::format("Error after {:.2f}s: Invalid response", seconds));
        co_return std::unexpected(CloudAPIError::invalidResponse());
    }
    const int status = reply.status.toInt();
    const QByteArray& body = reply.body;
    const std::string replyURL = reply.url.isEmpty() ? "unknown" : reply.url.toString().toStdString();
    if (minimumLevel() == LogLevel::debug)
        logLine(fmt::format("Response {} from {} ({:.2f}s)", status, kPrivate, seconds));

    if (status >= 200 && status <= 299) {
        // `decode` gives back an error or nothing, and the Outcome carries no value, so `decode`
        // itself has to keep what it reads. Its view of the body is valid only while `reply`
        // lives.
        if (auto failed = decode(std::string_view(body.constData(), size_t(body.size())))) {
            logLine(fmt::format("Decoding failed: {}. Body: {}", failed->describe(), kPrivate));
            co_return std::unexpected(CloudAPIError::decodeFailed());
        }
        co_return Outcome{};
    }
    if (status == 401) {
        const std::string message = fmt::format(
            "Unauthorized {} from {}. Possible expired or invalid token. Response body: {}", status, replyURL,
            bodyText(body));
        logLine(fmt::format("Error after {:.2f}s: {}", seconds, kPrivate));
        co_return std::unexpected(CloudAPIError::unauthorized(message));
    }
    if (status == 400 || status == 403) {
        auto record = json::decode<CloudAPIServerError>(std::string_view(body.constData(), size_t(body.size())));
        if (!record) {
            logLine("Error: " + record.error().describe());
            co_return std::unexpected(URLError{URLError::Code::unknown});
        }
        logLine(fmt::format("Server error {} from {} - {}: {}", status, kPrivate, record->errorClass,
                            record->description));
        // Matched names no class, so the caller can learn which one it was only through its own
        // `match`.
        if (match(record->errorClass))
            co_return std::unexpected(Matched{});
        co_return std::unexpected(CloudAPIError::unknownAPIError(record->description));
    }
    if (status >= 500 && status <= 599) {
        logLine(fmt::format("Server error {} from {} - nil: nil", status, kPrivate));
        co_return std::unexpected(
            CloudAPIError::noResponse(fmt::format("HTTP {} Server error. Body: {}", status, bodyText(body))));
    }
    // What is left, such as 404 or 409: the body is not parsed for an error class, so `match` is
    // not asked.
    logLine(fmt::format("Unknown HTTP error {} from {}", status, kPrivate));
    co_return std::unexpected(CloudAPIError::unknownAPIError(fmt::format("HTTP {}. Body: {}", status, bodyText(body))));
}

}  // namespace quiven
