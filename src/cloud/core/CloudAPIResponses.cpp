// The reply handling of the completion-style core: the checks every reply passes, then each
// family's own stage.
#include "cloud/core/CloudAPI.h"

#include <fmt/format.h>

#include "cloud/core/CloudAPIText.h"
#include "cloud/core/CloudAPIUnauthorizedError.h"
#include "foundation/host/AppLog.h"

namespace quiven {

namespace {

using cloud_api::addressForLog;
using cloud_api::bodyForLog;
using cloud_api::replyAddressForLog;
using cloud_api::fileBytes;
using cloud_api::lossyUtf8Text;
using cloud_api::utf8Text;

// The first checks of both response checks: a transport error, no reply, 404.
std::optional<CloudAPIError> checkExchange(const std::optional<HTTPResponse>& response,
                                           const std::optional<TransportError>& error)
{
    // Tested first, so a transport error wins even when a response came with it.
    if (error) {
        cloudLog().log(fmt::format("request failed: {}", error->localizedDescription));
        return CloudAPIError::requestFailed(error->localizedDescription);
    }
    if (!response) {
        cloudLog().log("server did not respond");
        return CloudAPIError::noResponse("");
    }
    // Comes before any look at the body, so a 404 with no data is reported as callNotFound and not
    // as noData.
    if (response->statusCode == 404) {
        cloudLog().log("call not found");
        return CloudAPIError::callNotFound();
    }
    // An empty result also promises that a response is present; the callers dereference it without
    // another test.
    return std::nullopt;
}

// A 401 the caller asked to have handled: its "detail", logged with the request.
CloudAPIError unauthorized(int status, const std::optional<std::string>& data,
                           const CloudAPI::RememberedRequest& request)
{
    // A body that is missing or has no readable "detail" still gives an unauthorized error: the
    // log says "unknown" and the error carries an empty text.
    const auto detail = CloudAPI::decodeError<CloudAPIUnauthorizedError>(data);
    cloudLog().log(fmt::format("server error {}: {} (URL: {} {})", status, detail ? detail->detail : "unknown",
                               request.method.value_or("NO_METHOD"),
                               request.url ? addressForLog(*request.url) : "NO_URL"));
    return CloudAPIError::unauthorized(detail ? detail->detail : "");
}

}  // namespace

// The check for replies held in memory. When it returns nothing, both data and response are set,
// and the callers rely on that. It does not judge other statuses: a 401 or a 500 with a body
// passes and is left to the next stage.
std::optional<CloudAPIError> CloudAPI::checkResponse(const std::optional<std::string>& data,
                                                     const std::optional<HTTPResponse>& response,
                                                     const std::optional<TransportError>& error)
{
    if (auto failed = checkExchange(response, error))
        return failed;
    if (!data) {
        cloudLog().log("server response has no data");
        return CloudAPIError::noData();
    }
    // The whole body becomes the error's text so that the caller can show or decode it, while the
    // log gets only its length. A body that is not well-formed UTF-8 is replaced by "none".
    if (response->statusCode == 422) {
        const std::string text = utf8Text(*data).value_or("none");
        cloudLog().log(fmt::format("server had a validation error: {} (URL: {})", bodyForLog(data->size()),
                                   replyAddressForLog(response->url)));
        return CloudAPIError::validationError(text);
    }
    return std::nullopt;
}

// The check for downloads, whose body lies in a file. Unlike the in-memory check it does not
// insist on a body, so a missing file passes here and the completion has to expect an empty path.
std::optional<CloudAPIError> CloudAPI::checkResponse(const std::optional<std::filesystem::path>& url,
                                                     const std::optional<HTTPResponse>& response,
                                                     const std::optional<TransportError>& error)
{
    if (auto failed = checkExchange(response, error))
        return failed;
    if (response->statusCode == 422) {
        // The file is read only for a 422. No file, an unreadable one or ill-formed UTF-8 gives
        // "none", whereas an empty file gives an empty text, since zero bytes are valid UTF-8.
        const auto bytes = fileBytes(url);
        const std::string text = bytes ? utf8Text(*bytes).value_or("none") : "none";
        cloudLog().log(fmt::format("server had validation error: {} (URL: {})",
                                   bytes ? bodyForLog(bytes->size()) : std::string("none"), replyAddressForLog(response->url)));
        return CloudAPIError::validationError(text);
    }
    return std::nullopt;
}

// Passes a reply on to the next stage, calling it once on whichever path is taken. A failed check
// drops the data but still hands over the response, so the next stage can read the status.
void CloudAPI::handleRawResponse(const std::optional<std::string>& data, const std::optional<HTTPResponse>& response,
                                 const std::optional<TransportError>& error, bool handleAuthErrors,
                                 const RememberedRequest& request, const DataCompletion& next)
{
    if (auto failed = checkResponse(data, response, error)) {
        next(std::nullopt, response, failed);
        return;
    }
    // The data goes along with the error here, so the next stage can still read the body. Without
    // handleAuthErrors a 401 is treated like any other status below.
    if (handleAuthErrors && response->statusCode == 401) {
        next(data, response, unauthorized(response->statusCode, data, request));
        return;
    }
    // Only the type is tested, not the status: a 500 with a JSON body arrives without an error,
    // and the next stage must look at the status itself. A reply without a type does not match and
    // ends as invalidResponse.
    if (response->mimeType == "application/json") {
        next(data, response, std::nullopt);
        return;
    }
    cloudLog().log(fmt::format("invalid response {} (URL: {} {}): {}", response->mimeType.value_or("none"),
                               request.method.value_or("NO_METHOD"),
                               request.url ? addressForLog(*request.url) : "NO_URL",
                               bodyForLog(data->size())));
    next(std::nullopt, response, CloudAPIError::invalidResponse());
}

// The download counterpart of handleRawResponse, with two differences: a failed check hands over
// neither file nor response, and the type of the content is not tested.
void CloudAPI::handleDownloadResponse(const std::optional<std::filesystem::path>& url,
                                      const std::optional<HTTPResponse>& response,
                                      const std::optional<TransportError>& error, bool handleAuthErrors,
                                      const RememberedRequest& request, const DownloadCompletion& completion)
{
    if (auto failed = checkResponse(url, response, error)) {
        completion(std::nullopt, std::nullopt, failed);
        return;
    }
    // The error body of a download was written to the file, so it is read back from there to find
    // the "detail".
    if (handleAuthErrors && response->statusCode == 401) {
        completion(url, response, unauthorized(response->statusCode, fileBytes(url), request));
        return;
    }
    // No error here means only that the checks above passed. A 500 also arrives this way, with the
    // server's error body as the file, so the caller has to test the status.
    completion(url, response, std::nullopt);
}

// Finishes a key set request in one step: 200 is decoded, 400, 401 and 403 are read as a server
// error, and whatever else passed the checks becomes an unknown error with the body as its text.
void CloudAPI::handleKeysResponse(const std::optional<std::string>& data, const std::optional<HTTPResponse>& response,
                                  const std::optional<TransportError>& error, const KeysCompletion& completion)
{
    if (auto failed = checkResponse(data, response, error)) {
        completion(std::nullopt, failed);
        return;
    }
    const int status = response->statusCode;
    if (status == 200) {
        // Both values are compared exactly and both must be present; a key set sent as plain
        // "application/json" is refused before it is decoded.
        if (response->mimeType != "application/jwk-set+json" || response->textEncodingName != "utf-8") {
            cloudLog().log(fmt::format("invalid mimeType {} or encoding {}", response->mimeType.value_or("none"),
                                       response->textEncodingName.value_or("none")));
            completion(std::nullopt, CloudAPIError::invalidResponse());
            return;
        }
        auto keys = json::decode<CloudAPIKeys>(*data);
        if (!keys) {
            cloudLog().log(fmt::format("CloudAPIKeys decode failed: {}", keys.error().describe()));
            completion(std::nullopt, CloudAPIError::decodeFailed());
            return;
        }
        completion(std::move(*keys), std::nullopt);
        return;
    }
    // If the body does not decode as a server error, the case stays unknownAPIError but its text
    // is empty.
    if (status == 400 || status == 401 || status == 403) {
        const auto server = decodeError<CloudAPIServerError>(data);
        cloudLog().log(fmt::format("keys: server error {}: {} {}", status, server ? server->errorClass : "unknown",
                                   server ? server->description : "unknown"));
        completion(std::nullopt, CloudAPIError::unknownAPIError(server ? server->description : ""));
        return;
    }
    // Reached by statuses such as 500, and also by a 2xx other than 200. The lossy conversion
    // keeps the text usable even when the body is not valid UTF-8.
    const std::string text = lossyUtf8Text(*data);
    cloudLog().log(fmt::format("unknown server error {}: {} (URL: {})", status, bodyForLog(data->size()),
                                   replyAddressForLog(response->url)));
    completion(std::nullopt, CloudAPIError::unknownAPIError(text));
}

// The decoder's explanation goes to the log only, because the decodeFailed case carries no text.
CloudAPIError CloudAPI::decodeFailed(const json::DecodeError& error)
{
    cloudLog().log(fmt::format("response decode failed: {}", error.describe()));
    return CloudAPIError::decodeFailed();
}

// Returns nothing when the body is not a server error, after logging "unknown" in its place; the
// caller then has to choose the error to report.
std::optional<CloudAPIServerError> CloudAPI::serverError(int status, const std::string& data)
{
    auto server = decodeError<CloudAPIServerError>(data);
    cloudLog().log(fmt::format("server error {}: {} {}", status, server ? server->errorClass : "unknown",
                               server ? server->description : "unknown"));
    return server;
}

// Makes no attempt to decode the body. The returned error carries all of it as text, while the log
// line names only the status and the address.
CloudAPIError CloudAPI::unknownServerError(const HTTPResponse& response, const std::string& data)
{
    cloudLog().log(fmt::format("unknown server error {} (URL: {})", response.statusCode, replyAddressForLog(response.url)));
    return CloudAPIError::unknownAPIError(lossyUtf8Text(data));
}

}  // namespace quiven
