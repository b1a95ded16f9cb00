// Building and sending the requests of the completion-style core; their replies are handled in
// CloudAPIResponses.cpp.
#include "cloud/core/CloudAPI.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <fmt/format.h>

#include <utility>

#include "cloud/core/CloudAPIText.h"
#include "foundation/host/AppLog.h"

namespace quiven {

namespace {

// Plain ranges instead of isalnum, whose answer can change with the locale. Bytes from 0x80 up lie
// above 'z' and are refused, so no part of a multi-byte character passes.
bool isAsciiAlphanumeric(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Works byte by byte, so a character of two UTF-8 bytes becomes two escapes: "é" (C3 A9) is
// written "%C3%A9", and "-" is written "%2D".
void appendNonAlphanumericEncoded(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Read as unsigned: a negative char would make c >> 4 negative and index before the start of
    // kHex.
    for (const unsigned char c : text) {
        if (isAsciiAlphanumeric(c)) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The path appended to the address's own path as one more part of it: one "/" between them,
// and every character a path cannot hold as it is ("?", "#", a blank, a "%" that starts no
// escape, ...) percent-encoded; the escapes pathSegment wrote stay as they are.
void appendPath(QUrl& url, std::string_view path)
{
    // Taken in encoded form, so escapes already in the base address survive. A base path "/api"
    // becomes "/api/", and an empty one becomes "/".
    QByteArray whole = url.path(QUrl::FullyEncoded).toUtf8();
    if (!whole.endsWith('/'))
        whole += '/';
    size_t runStart = 0;
    // Encodes the bytes from runStart up to end. "%" is not among the characters left alone, so a
    // stray one in a run becomes "%25".
    auto appendRun = [&](size_t end) {
        const std::string_view run = path.substr(runStart, end - runStart);
        whole += QUrl::toPercentEncoding(QString::fromUtf8(run), "/!$&'()*+,;=:@");
    };
    for (size_t i = 0; i < path.size(); ++i) {
        // Only a "%" followed by two hexadecimal digits is copied untouched. For "a%2Fb%zz" the
        // run "a" is encoded, "%2F" is copied, and the rest goes out as "b%25zz".
        if (path[i] == '%' && i + 2 < path.size() && isHexDigit(path[i + 1]) && isHexDigit(path[i + 2])) {
            appendRun(i);
            whole += QByteArray(path.data() + i, 3);
            i += 2;
            runStart = i + 1;
        }
    }
    // The tail after the last escape, which is the whole path when it holds none.
    appendRun(path.size());
    // The text is pure ASCII by now, so Latin-1 loses nothing. The mode has to be named: setPath
    // defaults to DecodedMode, which takes "%" literally and would escape it a second time.
    url.setPath(QString::fromLatin1(whole), QUrl::TolerantMode);
}

}  // namespace

// Turns "50%/a" into "50%25%2Fa", whose escapes appendPath then copies as they are. Apply it once
// to each segment before joining them; on a joined path it would escape the separators too.
std::string CloudAPI::pathSegment(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '%')
            out += "%25";
        else if (c == '/')
            out += "%2F";
        else
            out += c;
    }
    return out;
}

CloudAPI::CloudAPI(std::string baseURL, std::chrono::milliseconds timeoutInterval)
    : CloudAPI(std::move(baseURL), timeoutInterval, ReplyLimits{})
{
}

CloudAPI::CloudAPI(std::string baseURL, std::chrono::milliseconds timeoutInterval, ReplyLimits limits)
    : session_(HTTPSession::make(timeoutInterval, limits)), baseURL_(std::move(baseURL))
{
}

CloudAPI::CloudAPI(std::string baseURL, Redirects redirects, std::chrono::milliseconds timeoutInterval)
    : CloudAPI(std::move(baseURL), timeoutInterval)
{
    // Assigned in the body because a delegating constructor cannot also initialize members.
    redirects_ = redirects;
}

// Items named a with "x y", b with an empty value and c with none give "a=x%20y&b=&c".
std::string CloudAPI::nonAlphanumericQuery(const QueryItems& items)
{
    std::string out;
    for (const auto& item : items) {
        if (!out.empty())
            out += '&';
        appendNonAlphanumericEncoded(out, item.name);
        if (item.value) {
            out += '=';
            appendNonAlphanumericEncoded(out, *item.value);
        }
    }
    return out;
}

CloudAPI::Headers CloudAPI::typedHeaders(const std::optional<Headers>& extraHttpHeaders)
{
    // The default goes in first so that an extra "Content-Type" overwrites it.
    Headers headers = {{"Content-Type", "application/json"}};
    if (extraHttpHeaders)
        for (const auto& [field, value] : *extraHttpHeaders)
            headers[field] = value;
    return headers;
}

// Logs and builds the error in one step; apiRequest uses it when the body cannot be encoded,
// before any request is made.
CloudAPIError CloudAPI::invalidBody(const std::string& description)
{
    cloudLog().log(fmt::format("request body is invalid: {}", description));
    return CloudAPIError::invalidBody(description);
}

// Returns none exactly when it has filled `failure`; on success `failure` stays as it was. Callers
// rely on this to pass the error straight to their completion.
std::optional<HTTPRequest> CloudAPI::makeRequest(const Parts& parts, const Headers& headers,
                                                 std::optional<std::string> body,
                                                 std::optional<CloudAPIError>& failure) const
{
    // StrictMode makes a malformed base address invalid instead of letting QUrl repair it
    // silently.
    QUrl url(QString::fromStdString(baseURL_), QUrl::StrictMode);
    if (baseURL_.empty() || !url.isValid()) {
        cloudLog().log(fmt::format("URL {} is invalid", cloud_api::addressForLog(baseURL_)));
        failure = CloudAPIError::invalidURL();
        return std::nullopt;
    }
    // Kept beyond the branch because the final address is put together from this text and not from
    // QUrl's copy of it.
    std::optional<std::string> handBuiltQuery;
    if (parts.queryItems) {
        if (parts.encodeQueryNonAlpha) {
            handBuiltQuery = nonAlphanumericQuery(*parts.queryItems);
            url.setQuery(QString::fromStdString(*handBuiltQuery), QUrl::StrictMode);
        } else {
            // A null QString makes QUrlQuery write the bare name, while an empty but non-null one
            // writes "name=", so the two kinds of item stay distinct.
            QUrlQuery query;
            for (const auto& item : *parts.queryItems)
                query.addQueryItem(QString::fromStdString(item.name),
                                   item.value ? QString::fromStdString(*item.value) : QString());
            url.setQuery(query);
        }
    }
    if (!url.isValid()) {
        cloudLog().log("path is invalid");
        failure = CloudAPIError::invalidPath();
        return std::nullopt;
    }
    appendPath(url, parts.path);

    HTTPRequest request;
    // Parts holds only views and references into the caller's arguments; the request needs its own
    // copy, since it outlives the call.
    request.method = std::string(parts.method);
    // QUrl would write "%2D", "%2E", "%5F" and "%7E" of the hand-built query as "-", ".", "_" and
    // "~": the query goes out as built.
    request.url = handBuiltQuery ? url.toEncoded(QUrl::RemoveQuery).toStdString() + "?" + *handBuiltQuery
                                 : url.toEncoded().toStdString();
    for (const auto& [field, value] : headers)
        request.setValue(value, field);
    if (parts.authToken)
        request.setValue("Bearer " + *parts.authToken, "Authorization");
    request.body = std::move(body);
    request.followRedirects = redirects_ == Redirects::sameOrigin;
    return request;
}

// Common path of the raw data and the typed requests; the typed ones pass a `next` that decodes
// what handleRawResponse hands on.
void CloudAPI::sendData(const Parts& parts, const Headers& headers, bool handleAuthErrors,
                        std::optional<std::string> body, DataCompletion next, ReplyObserver observer) const
{
    std::optional<CloudAPIError> failure;
    auto request = makeRequest(parts, headers, std::move(body), failure);
    if (!request) {
        next(std::nullopt, std::nullopt, failure);
        return;
    }
    // Copied out before the request is moved into the task, because the reply's handling still
    // needs the method and address.
    RememberedRequest remembered{request->method, request->url};
    // Captures neither `this` nor `parts`, whose references may be gone when the reply arrives;
    // handleRawResponse is static and works from the captures alone.
    session_->dataTask(std::move(*request), [handleAuthErrors, remembered = std::move(remembered),
                                             next = std::move(next), observer = std::move(observer)](
                                                std::optional<std::string> data, std::optional<HTTPResponse> response,
                                                std::optional<TransportError> error) {
        // A transport failure without a reply head skips the observer but still reaches the
        // completion.
        if (observer && response)
            observer(*response);
        handleRawResponse(data, response, error, handleAuthErrors, remembered, next);
    });
}

void CloudAPI::rawApiDataRequest(std::string_view path, std::string_view method,
                                 const std::optional<std::string>& authToken,
                                 const std::optional<QueryItems>& queryItems, bool encodeQueryNonAlpha,
                                 const Headers& extraHttpHeaders, bool handleAuthErrors,
                                 std::optional<std::string> body, DataCompletion completion) const
{
    // Parts is filled by position, and path and method are both string views, so swapping them
    // would compile unnoticed.
    sendData({path, method, authToken, queryItems, encodeQueryNonAlpha}, extraHttpHeaders, handleAuthErrors,
             std::move(body), std::move(completion));
}

// Repeats the steps of sendData instead of calling it, because the outcome is a file path and not
// bytes, and the session's downloadTask has to be started.
void CloudAPI::rawApiDownloadRequest(std::string_view path, std::string_view method,
                                     const std::optional<std::string>& authToken,
                                     const std::optional<QueryItems>& queryItems, bool encodeQueryNonAlpha,
                                     const Headers& extraHttpHeaders, bool handleAuthErrors,
                                     std::optional<std::string> body, DownloadCompletion completion) const
{
    std::optional<CloudAPIError> failure;
    auto request = makeRequest({path, method, authToken, queryItems, encodeQueryNonAlpha}, extraHttpHeaders,
                               std::move(body), failure);
    if (!request) {
        completion(std::nullopt, std::nullopt, failure);
        return;
    }
    RememberedRequest remembered{request->method, request->url};
    session_->downloadTask(std::move(*request), [handleAuthErrors, remembered = std::move(remembered),
                                                 completion = std::move(completion)](
                                                    std::optional<std::filesystem::path> file,
                                                    std::optional<HTTPResponse> response,
                                                    std::optional<TransportError> error) {
        handleDownloadResponse(file, response, error, handleAuthErrors, remembered, completion);
    });
}

void CloudAPI::keys(KeysCompletion completion) const
{
    QUrl url(QString::fromStdString(baseURL_), QUrl::StrictMode);
    if (baseURL_.empty() || !url.isValid()) {
        cloudLog().log(fmt::format("keys URL {} is invalid", cloud_api::addressForLog(baseURL_)));
        completion(std::nullopt, CloudAPIError::invalidURL());
        return;
    }
    appendPath(url, "verification_keys");
    HTTPRequest request;
    request.method = "GET";
    request.url = url.toEncoded().toStdString();
    session_->dataTask(std::move(request), [completion = std::move(completion)](std::optional<std::string> data,
                                                                              std::optional<HTTPResponse> response,
                                                                              std::optional<TransportError> error) {
        handleKeysResponse(data, response, error, completion);
    });
}

}  // namespace quiven
