// The requests of the sign-in client and the handling of their replies; the verification of
// the tokens is in AuthAPIClientVerify.cpp.
#include "cloud/auth/AuthAPIClient.h"

#include <fmt/format.h>

#include <utility>

#include "cloud/auth/AuthAPIGrantType.h"
#include "cloud/core/CloudAPIText.h"
#include "cloud/core/CloudLog.h"
#include "cloud/core/NetworkConfiguration.h"
#include "security/JWT.h"

namespace quiven {

namespace {

// The environment has to be stored before the address is read, because getAuthURL takes no
// argument and answers for the stored environment.
std::string storedAuthURL(NetworkEnvironment env)
{
    NetworkConfiguration::shared().setEnvironment(env);
    return NetworkConfiguration::shared().getAuthURL();
}

// The items both sign-ins have in common; the caller appends its own credentials. The scope and
// response_type values are blank-separated lists, so each holds two entries.
CloudAPI::QueryItems signInItems(const std::string& clientId)
{
    return {{"scope", "openid renewable_grant"}, {"response_type", "id_token token"}, {"client_id", clientId}};
}

// application/x-www-form-urlencoded: letters, digits and "*-._" as they are, a blank as "+",
// every other byte as "%" and two upper-case hexadecimal digits.
void appendFormEncoded(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The unsigned type matters for bytes from 0x80 up: as a negative char, c >> 4 would index in
    // front of kHex. "é" in UTF-8 is C3 A9 and becomes "%C3%A9".
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High half first: "+" is 0x2B, so 2 and 11 pick "2" and "B". Encoding it keeps a real
            // plus apart from the "+" that stands for a blank.
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
}

// The text of a reply body, ill-formed UTF-8 replaced.
std::string bodyText(const std::optional<std::string>& data)
{
    return data ? cloud_api::lossyUtf8Text(*data) : std::string();
}

}  // namespace

// Relies on the members being declared in the order cloud_, utilCloud_, clientId_: storedAuthURL
// runs first and stores the environment that the other two initialisers then read. Declared the
// other way round, they would answer for the environment stored before. Redirects::none belongs
// with the 302 branch in tokenCompletion.
AuthAPIClient::AuthAPIClient(NetworkEnvironment env)
    : cloud_(storedAuthURL(env), CloudAPI::Redirects::none),
      utilCloud_(NetworkConfiguration::shared().getAuthUtilURL()),
      clientId_(NetworkConfiguration::shared().getClientId())
{
}

// The field names are written as they stand, since they hold nothing that needs encoding; the
// values go through appendFormEncoded, so an "&" or "=" in one cannot start a new field. Client "a
// b" and token "x+y" end the form with "&client_id=a+b&refresh_token=x%2By".
std::string AuthAPIClient::refreshForm(const std::string& clientId, const std::string& refreshToken)
{
    std::string form = "grant_type=";
    appendFormEncoded(form, rawValue(AuthAPIGrantType::refresh));
    form += "&client_id=";
    appendFormEncoded(form, clientId);
    form += "&refresh_token=";
    appendFormEncoded(form, refreshToken);
    return form;
}

void AuthAPIClient::authorize(CloudAPI::QueryItems items, TokenCompletion completion) const
{
    // The callback holds a copy of the client, not this, because the reply can arrive after the
    // caller's client is gone.
    cloud_.rawApiDataRequest("authorize", "GET", std::nullopt, items, true, {}, false, std::nullopt,
                             [self = *this, completion = std::move(completion)](std::optional<std::string> data,
                                                                                std::optional<HTTPResponse> response,
                                                                                std::optional<CloudAPIError> error) {
                                 self.tokenCompletion(data, response, error, completion);
                             });
}

void AuthAPIClient::authorizeDevice(const std::string& deviceToken, TokenCompletion completion) const
{
    auto items = signInItems(clientId_);
    items.push_back({"device_id_token", deviceToken});
    authorize(std::move(items), std::move(completion));
}

void AuthAPIClient::authorizeUser(const std::string& username, const std::string& password,
                                  TokenCompletion completion) const
{
    auto items = signInItems(clientId_);
    items.push_back({"qca_username", username});
    items.push_back({"qca_password", password});
    authorize(std::move(items), std::move(completion));
}

void AuthAPIClient::tokenFromRefresh(const std::string& refreshToken, TokenCompletion completion) const
{
    cloudDefaultLog().log("getting new access token");
    // Checks the form alone: no key is given and verification is off, so a well-formed token
    // passes whatever its signature. A malformed one is refused before a request is made, and the
    // completion then runs inside this call.
    if (!JWT::decode(refreshToken, std::nullopt, false)) {
        cloudLog().log("invalid refresh token");
        completion(std::nullopt, AuthAPIError(AuthAPIError::Case::invalidToken));
        return;
    }
    // The body is already encoded by refreshForm, and the Content-Type has to name that same
    // encoding for the service to read the fields.
    cloud_.rawApiDataRequest("token", "POST", std::nullopt, std::nullopt, false,
                             {{"Content-Type", "application/x-www-form-urlencoded"}}, false,
                             refreshForm(clientId_, refreshToken),
                             [self = *this, completion = std::move(completion)](std::optional<std::string> data,
                                                                                std::optional<HTTPResponse> response,
                                                                                std::optional<CloudAPIError> error) {
                                 self.tokenCompletion(data, response, error, completion);
                             });
}

void AuthAPIClient::resetPassword(const std::string& emailAddress, ResetCompletion completion) const
{
    // The address becomes part of the path, so it passes through pathSegment first; a raw "/" or
    // "?" in it would change which path is requested. The callback needs no copy of the client, as
    // serverFailure is static.
    utilCloud_.rawApiDataRequest(
        "reset_password/" + CloudAPI::pathSegment(emailAddress), "GET", std::nullopt, CloudAPI::QueryItems{{"client_id", clientId_}}, true, {},
        false, std::nullopt,
        [completion = std::move(completion)](std::optional<std::string> data, std::optional<HTTPResponse> response,
                                             std::optional<CloudAPIError> error) {
            if (error) {
                completion(CloudAPIError::requestFailed(error->errorDescription()));
                return;
            }
            // Without a response the status is 0, which matches no known code and ends in the
            // unknownAPIError branch, so the completion still runs.
            const int status = response ? response->statusCode : 0;
            if (status == 200) {
                completion(std::nullopt);
            } else if (status == 400 || status == 401 || status == 403) {
                completion(serverFailure("resetPassword", status, data));
            } else {
                cloudLog().log(fmt::format("resetPassword: unknown server error {}", status));
                completion(CloudAPIError::unknownAPIError(bodyText(data)));
            }
        });
}

// Sorts a reply in a fixed order: transport failure, then status, then for a 200 the type, the
// JSON and the presence of both tokens. Each branch calls the completion once and returns; a good
// reply passes that duty to verifyTokens.
void AuthAPIClient::tokenCompletion(const std::optional<std::string>& data, const std::optional<HTTPResponse>& response,
                                    const std::optional<CloudAPIError>& error, const TokenCompletion& completion) const
{
    // Neither an error nor a response counts as noData. Whatever the cause, the caller receives
    // requestFailed carrying its description.
    if (error || !response) {
        const CloudAPIError failure = error.value_or(CloudAPIError::noData());
        // A request that could not be built never reached the core's own "request failed" line.
        if (failure.kind() == CloudAPIError::Case::invalidURL || failure.kind() == CloudAPIError::Case::invalidPath)
            cloudLog().log(fmt::format("request failed: {}", failure.localizedDescription()));
        completion(std::nullopt, CloudAPIError::requestFailed(failure.errorDescription()));
        return;
    }
    const int status = response->statusCode;
    if (status == 200) {
        // An exact comparison on an optional: an absent type is unequal too and is refused before
        // the body is decoded.
        if (response->mimeType != "application/json") {
            cloudLog().log(fmt::format("tokenCompletion: invalid mimeType {}", response->mimeType.value_or("none")));
            completion(std::nullopt, CloudAPIError::invalidResponse());
            return;
        }
        // An absent body is decoded as an empty text, which is not JSON, so it ends as
        // decodeFailed.
        auto reply = json::decode<AuthAPIAuthorizeResponse>(data.value_or(""));
        if (!reply) {
            cloudLog().log(fmt::format("AuthAPIAuthorizeResponse decode failed: {}", reply.error().describe()));
            completion(std::nullopt, CloudAPIError::decodeFailed());
            return;
        }
        if (!reply->accessToken || !reply->refreshToken) {
            cloudLog().log("tokens must be non-nil");
            completion(std::nullopt, AuthAPIError(AuthAPIError::Case::invalidToken));
            return;
        }
        // Copied out before the record is moved. Arguments are evaluated in no fixed order, so
        // references into *reply could point at strings already emptied by the move.
        const std::string access = *reply->accessToken, refresh = *reply->refreshToken;
        verifyTokens(access, refresh, std::move(*reply), completion);
        return;
    }
    if (status == 302) {
        cloudLog().log(fmt::format("tokenCompletion: response status code {} is not supported", status));
        completion(std::nullopt, CloudAPIError::notSupported());
        return;
    }
    if (status == 400 || status == 401 || status == 403) {
        completion(std::nullopt, serverFailure("tokenCompletion", status, data));
        return;
    }
    cloudLog().log(fmt::format("tokenCompletion: unknown server error {}", status));
    completion(std::nullopt, CloudAPIError::unknownAPIError(bodyText(data)));
}

// Works in two steps: the body is decoded as a CloudAPIServerError, then its errorClass is looked
// up as an AuthAPIError. A known class gives that named error, an unknown one keeps the service's
// description, and an unreadable body gives unknownAPIError with an empty text.
AuthAPIFailure AuthAPIClient::serverFailure(const char* operation, int status, const std::optional<std::string>& data)
{
    const auto server = CloudAPI::decodeError<CloudAPIServerError>(data);
    // The error's name only: its description is the service's text, which may echo what was sent.
    cloudLog().log(fmt::format("{}: server error {}: {}", operation, status, server ? server->errorClass : "unknown"));
    if (server)
        if (auto named = AuthAPIError::fromRawValue(server->errorClass))
            return *named;
    return CloudAPIError::unknownAPIError(server ? server->description : "");
}

}  // namespace quiven
