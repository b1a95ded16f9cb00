// The completion-style HTTP core of the cloud client: a value bound to one base address whose
// copies share one session. Each call sends one request below the base address and reports its
// outcome through its completion, called exactly once: on the session's serial queue (never
// the main thread, never two of one session at once) once the request reached the network, or
// on the calling thread before the call returns when the request could not be built.
//
// Four families: typed requests (a JSON body in, a decoded record or the caller's error out),
// raw data requests, raw downloads (into a file removed once the completion returns) and the
// sign-in service's verification keys. Every failure is also written to cloudLog(); no line
// holds a header value, the token, a body, or the query of an address.
//
// Needs the process's Qt application object (QCoreApplication).
#pragma once

#include <chrono>
#include <concepts>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/core/CloudAPIError.h"
#include "cloud/core/CloudAPIKeys.h"
#include "cloud/core/CloudAPIServerError.h"
#include "cloud/core/HTTPResponse.h"
#include "cloud/core/HTTPSession.h"
#include "cloud/core/TransportError.h"
#include "cloud/core/URLQueryItem.h"
#include "json/Json.h"

namespace quiven {

// An error enumeration of the service's error names (DeviceAPIError, FirmwareAPIError).
template <class E>
concept ServerErrorEnum = requires(std::string_view name) {
    { E::fromRawValue(name) } -> std::same_as<std::optional<E>>;
};

class CloudAPI {
public:
    using Headers = std::map<std::string, std::string>;
    using QueryItems = std::vector<URLQueryItem>;
    template <class T, class E>
    using TypedCompletion = std::function<void(std::optional<T>, std::optional<E>, std::optional<CloudAPIError>)>;
    using DataCompletion =
        std::function<void(std::optional<std::string>, std::optional<HTTPResponse>, std::optional<CloudAPIError>)>;
    using DownloadCompletion = std::function<void(std::optional<std::filesystem::path>, std::optional<HTTPResponse>,
                                                  std::optional<CloudAPIError>)>;
    using KeysCompletion = std::function<void(std::optional<CloudAPIKeys>, std::optional<CloudAPIError>)>;
    // Sees the head of a request's reply, when one came, on the session's queue just before the
    // completion: for a caller that needs a field the family's outcome leaves out ("Retry-After").
    using ReplyObserver = std::function<void(const HTTPResponse&)>;

    // The request that log lines name: "NO_METHOD" and "NO_URL" stand for what is missing.
    struct RememberedRequest {
        std::optional<std::string> method;
        std::optional<std::string> url;
    };

    static constexpr std::chrono::milliseconds kTimeoutInterval{60000};

    // A new session for this value and its copies. `timeoutInterval`: how long a request waits
    // for the next bytes of its exchange before it fails with requestFailed.
    explicit CloudAPI(std::string baseURL, std::chrono::milliseconds timeoutInterval = kTimeoutInterval);
    // The same with other bounds of the answers than the session's own (HTTPSession.h): a reply
    // that passes one fails with requestFailed, naming the bound.
    CloudAPI(std::string baseURL, std::chrono::milliseconds timeoutInterval, ReplyLimits limits);

    // Redirects of this value's requests (copies keep the choice): followed within the same
    // origin, or, for requests that carry a secret, handed back as the answer.
    enum class Redirects { sameOrigin, none };
    CloudAPI(std::string baseURL, Redirects redirects,
             std::chrono::milliseconds timeoutInterval = kTimeoutInterval);

    // Outside text as one segment of a request's path: "/" and "%" escaped, so neither can add a
    // segment or read as an escape; the rest is escaped as any path text when the request is made.
    static std::string pathSegment(std::string_view text);

    const std::shared_ptr<HTTPSession>& session() const { return session_; }
    const std::string& baseURL() const { return baseURL_; }

    // A JSON request: the body (when given) encoded as its type declares it, "Content-Type" =
    // "application/json" unless the extra headers name another, "Authorization" = "Bearer " +
    // token when a token is given. Any 2xx reply whose body decodes as T is a success; a 400 or
    // 403 naming an error of E gives that error; everything else a CloudAPIError. Exactly one of
    // the three outputs is present.
    template <class T, ServerErrorEnum E, class B>
    void apiRequest(std::string_view path, std::string_view method, const std::optional<std::string>& authToken,
                    const std::optional<QueryItems>& queryItems, bool encodeQueryNonAlpha,
                    const std::optional<Headers>& extraHttpHeaders, const std::optional<B>& body,
                    TypedCompletion<T, E> completion, ReplyObserver observer = nullptr) const;
    // The same without a body.
    template <class T, ServerErrorEnum E>
    void apiRequest(std::string_view path, std::string_view method, const std::optional<std::string>& authToken,
                    const std::optional<QueryItems>& queryItems, bool encodeQueryNonAlpha,
                    const std::optional<Headers>& extraHttpHeaders, TypedCompletion<T, E> completion) const;

    // The reply's bytes and head for the caller to read; only the extra headers are sent (no
    // default "Content-Type") and the body as given. With `handleAuthErrors`, a 401 completes
    // with unauthorized (its "detail"), the bytes and the head.
    void rawApiDataRequest(std::string_view path, std::string_view method, const std::optional<std::string>& authToken,
                           const std::optional<QueryItems>& queryItems, bool encodeQueryNonAlpha,
                           const Headers& extraHttpHeaders, bool handleAuthErrors, std::optional<std::string> body,
                           DataCompletion completion) const;
    // As the raw data request, with the body in a file that is removed as soon as the completion
    // returns: read or move it before returning.
    void rawApiDownloadRequest(std::string_view path, std::string_view method, const std::optional<std::string>& authToken,
                               const std::optional<QueryItems>& queryItems, bool encodeQueryNonAlpha,
                               const Headers& extraHttpHeaders, bool handleAuthErrors, std::optional<std::string> body,
                               DownloadCompletion completion) const;
    // GET "verification_keys" below the base address, without any header.
    void keys(KeysCompletion completion) const;

    // The query text built by hand: "name=value" joined by "&", where only ASCII letters and
    // digits stay as they are and every other byte of the UTF-8 text becomes "%" and two
    // upper-case hexadecimal digits. An item without a value goes out as its bare name. The
    // network access writes the address through QUrl, which sends the unreserved "_", "-", "."
    // and "~" plain (the same resource by the URI rules); every other byte stays as built.
    static std::string nonAlphanumericQuery(const QueryItems& items);

    // The checks every reply passes first; none when the reply goes on to its family's handling.
    static std::optional<CloudAPIError> checkResponse(const std::optional<std::string>& data,
                                                      const std::optional<HTTPResponse>& response,
                                                      const std::optional<TransportError>& error);
    static std::optional<CloudAPIError> checkResponse(const std::optional<std::filesystem::path>& url,
                                                      const std::optional<HTTPResponse>& response,
                                                      const std::optional<TransportError>& error);
    // The bytes decoded as D; none without bytes or when they do not decode.
    template <class D>
    static std::optional<D> decodeError(const std::optional<std::string>& data)
    {
        if (!data)
            return std::nullopt;
        auto decoded = json::decode<D>(*data);
        return decoded ? std::optional<D>(std::move(*decoded)) : std::nullopt;
    }

    // The handling of each family's outcome, run once per request on the session's queue.
    static void handleRawResponse(const std::optional<std::string>& data, const std::optional<HTTPResponse>& response,
                                  const std::optional<TransportError>& error, bool handleAuthErrors,
                                  const RememberedRequest& request, const DataCompletion& next);
    template <class T, ServerErrorEnum E>
    static void handleTypedResponse(const std::optional<std::string>& data, const std::optional<HTTPResponse>& response,
                                    const std::optional<CloudAPIError>& error, const TypedCompletion<T, E>& completion);
    static void handleDownloadResponse(const std::optional<std::filesystem::path>& url,
                                       const std::optional<HTTPResponse>& response,
                                       const std::optional<TransportError>& error, bool handleAuthErrors,
                                       const RememberedRequest& request, const DownloadCompletion& completion);
    static void handleKeysResponse(const std::optional<std::string>& data, const std::optional<HTTPResponse>& response,
                                   const std::optional<TransportError>& error, const KeysCompletion& completion);

private:
    struct Parts {
        std::string_view path;
        std::string_view method;
        const std::optional<std::string>& authToken;
        const std::optional<QueryItems>& queryItems;
        bool encodeQueryNonAlpha;
    };

    // Builds the request and starts its data task; a request that cannot be built completes at
    // once with (none, none, the error).
    void sendData(const Parts& parts, const Headers& headers, bool handleAuthErrors, std::optional<std::string> body,
                  DataCompletion next, ReplyObserver observer = nullptr) const;
    std::optional<HTTPRequest> makeRequest(const Parts& parts, const Headers& headers, std::optional<std::string> body,
                                           std::optional<CloudAPIError>& failure) const;

    // The typed family's pieces that do not depend on its types.
    static Headers typedHeaders(const std::optional<Headers>& extraHttpHeaders);
    static CloudAPIError invalidBody(const std::string& description);
    static CloudAPIError decodeFailed(const json::DecodeError& error);
    // Decodes and logs the error body of a 400 or 403 reply.
    static std::optional<CloudAPIServerError> serverError(int status, const std::string& data);
    static CloudAPIError unknownServerError(const HTTPResponse& response, const std::string& data);

    template <class B>
    static std::optional<std::string> encodeBody(const B& body, std::string& failure)
    {
        auto value = json::tryEncodeValue(body);
        if (!value) {
            failure = std::move(value.error().message);
            return std::nullopt;
        }
        // The JSON library throws for text that is not UTF-8.
        try {
            return value->dump();
        } catch (const std::exception& e) {
            failure = e.what();
            return std::nullopt;
        }
    }

    std::shared_ptr<HTTPSession> session_;
    std::string baseURL_;
    Redirects redirects_ = Redirects::sameOrigin;
};

template <class T, ServerErrorEnum E, class B>
void CloudAPI::apiRequest(std::string_view path, std::string_view method, const std::optional<std::string>& authToken,
                          const std::optional<QueryItems>& queryItems, bool encodeQueryNonAlpha,
                          const std::optional<Headers>& extraHttpHeaders, const std::optional<B>& body,
                          TypedCompletion<T, E> completion, ReplyObserver observer) const
{
    std::optional<std::string> bytes;
    if (body) {
        std::string failure;
        bytes = encodeBody(*body, failure);
        if (!bytes) {
            completion(std::nullopt, std::nullopt, invalidBody(failure));
            return;
        }
    }
    sendData({path, method, authToken, queryItems, encodeQueryNonAlpha}, typedHeaders(extraHttpHeaders), true,
             std::move(bytes),
             [completion = std::move(completion)](std::optional<std::string> data, std::optional<HTTPResponse> response,
                                                  std::optional<CloudAPIError> error) {
                 handleTypedResponse<T, E>(data, response, error, completion);
             },
             std::move(observer));
}

template <class T, ServerErrorEnum E>
void CloudAPI::apiRequest(std::string_view path, std::string_view method, const std::optional<std::string>& authToken,
                          const std::optional<QueryItems>& queryItems, bool encodeQueryNonAlpha,
                          const std::optional<Headers>& extraHttpHeaders, TypedCompletion<T, E> completion) const
{
    apiRequest<T, E, json::Value>(path, method, authToken, queryItems, encodeQueryNonAlpha, extraHttpHeaders,
                                  std::nullopt, std::move(completion));
}

template <class T, ServerErrorEnum E>
void CloudAPI::handleTypedResponse(const std::optional<std::string>& data, const std::optional<HTTPResponse>& response,
                                   const std::optional<CloudAPIError>& error, const TypedCompletion<T, E>& completion)
{
    if (!data || !response) {
        completion(std::nullopt, std::nullopt, error.value_or(CloudAPIError::noData()));
        return;
    }
    const int status = response->statusCode;
    if (status >= 200 && status <= 299) {
        auto result = json::decode<T>(*data);
        if (result)
            completion(std::move(*result), std::nullopt, std::nullopt);
        else
            completion(std::nullopt, std::nullopt, decodeFailed(result.error()));
        return;
    }
    if (status == 401 && error) {
        completion(std::nullopt, std::nullopt, error);
        return;
    }
    if (status == 400 || status == 403) {
        const auto server = serverError(status, *data);
        if (server)
            if (auto named = E::fromRawValue(server->errorClass)) {
                completion(std::nullopt, std::move(*named), std::nullopt);
                return;
            }
        completion(std::nullopt, std::nullopt, CloudAPIError::unknownAPIError(server ? server->description : ""));
        return;
    }
    completion(std::nullopt, std::nullopt, unknownServerError(*response, *data));
}

}  // namespace quiven
