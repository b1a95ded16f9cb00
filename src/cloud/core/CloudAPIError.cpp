/*
 * Turns a cloud error into the texts a person or a log reads. The numeric value of an error's case
 * picks one row of a constant table, and that row holds a description for the user and a more
 * precise failure reason. Both go through the same lookup helper, which inserts the error's
 * carried text where the wording has a place for it. The stable code of an error is the key of its
 * reason.
 */
#include "cloud/core/CloudAPIError.h"

#include <array>

#include "cloud/core/CloudText.h"

namespace quiven {
namespace {

// One localised text: its key, its English text and what the translators were told.
struct CloudErrorText {
    std::string_view key;
    std::string_view english;
    std::string_view comment;
};

// The two texts of one case. Several cases may share a description, but each has its own reason
// key, which is what lets code() tell them apart.
struct CloudErrorTexts {
    CloudErrorText description;
    CloudErrorText reason;
};

// Description of five cases, from invalidBody to callNotFound, so the user sees the same sentence
// for all of them.
constexpr CloudErrorText kConnection{"CLOUD_ERROR_CONNECTION", "There was a problem connecting to the server.",
                                     "There was a problem connecting to the server."};
constexpr CloudErrorText kInvalidResponse{"CLOUD_ERROR_RESPONSE", "The server's response is invalid.",
                                          "The server's response is invalid."};
constexpr CloudErrorText kNoResponse{"CLOUD_ERROR_NO_RESPONSE", "No response received from server: %@",
                                     "Server did not return a response."};
constexpr CloudErrorText kValidation{"CLOUD_VALIDATION_ERROR", "API call validation failed: %@",
                                     "API call validation failed."};
constexpr CloudErrorText kUnauthorized{"CLOUD_USER_UNAUTHORIZED", "Not authorized: %@", "Not authorized"};

// Indexed by CloudAPIError::Case.
constexpr std::array<CloudErrorTexts, 13> kCloudErrorTexts = {{
    {kConnection, {"CLOUD_INVALID_BODY", "invalid request body: %@", "invalid request body"}},
    {kConnection, {"CLOUD_REQUEST_FAILED", "request failed: %@", "request failed"}},
    {kNoResponse, {"CLOUD_USER_NO_RESPONSE", "No response received from server: %@", "Server did not return a response."}},
    {kValidation, kValidation},
    {kUnauthorized, kUnauthorized},
    {{"CLOUD_ERROR_UNKNOWN", "A server error occurred: %@", "A server error occurred"},
     {"CLOUD_SERVER_ERROR", "server returned an error: %@", "server returned an error"}},
    {kConnection, {"CLOUD_INVALID_URL", "invalid url", "invalid url"}},
    {kConnection, {"CLOUD_INVALID_PATH", "invalid path", "invalid path"}},
    {kConnection, {"CLOUD_CALL_NOT_FOUND", "API call path not found", "API call path not found"}},
    {kInvalidResponse, {"CLOUD_INVALID_RESPONSE", "invalid response", "invalid response"}},
    {kInvalidResponse, {"CLOUD_NO_DATA", "no data returned", "no data returned"}},
    {kInvalidResponse, {"CLOUD_DECODE_FAILED", "JSON decode failed", "JSON decode failed"}},
    {{"CLOUD_ERROR_NOT_SUPPORTED", "The requested operation is not supported.",
      "The requested operation is not supported."},
     {"CLOUD_NOT_SUPPORTED", "not supported", "not supported"}},
}};
// notSupported must stay the last case: its value 12 plus 1 matches the 13 rows. The check sees
// only the count, so a case inserted or moved in the enum needs its row at the same position.
static_assert(kCloudErrorTexts.size() == size_t(CloudAPIError::Case::notSupported) + 1);

// Only a text whose English form has a "%@" is a format; the others (the connection text of
// invalidBody and requestFailed among them) are shown as looked up, without the carried text.
std::string localizedCloudErrorText(const CloudErrorText& text, const std::string& argument)
{
    // The English text decides, not the translation. For requestFailed("timeout") the description
    // has no "%@" and stays plain, while the reason becomes "request failed: timeout".
    if (text.english.find("%@") == std::string_view::npos)
        return cloudText(text.key, text.english, text.comment);
    return cloudText(text.key, text.english, text.comment, argument);
}

}  // namespace

// The view points at a string literal of the constant table, so it stays valid after the error
// object is gone.
std::string_view CloudAPIError::code() const
{
    return kCloudErrorTexts[size_t(kind_)].reason.key;
}

std::string CloudAPIError::errorDescription() const
{
    return localizedCloudErrorText(kCloudErrorTexts[size_t(kind_)].description, text_);
}

std::string CloudAPIError::failureReason() const
{
    return localizedCloudErrorText(kCloudErrorTexts[size_t(kind_)].reason, text_);
}

}  // namespace quiven
