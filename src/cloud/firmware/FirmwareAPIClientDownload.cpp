// The outcome of an image download, from what the core's download reply handling hands on.
#include "cloud/firmware/FirmwareAPIClient.h"

#include <fmt/format.h>

#include <QByteArray>

#include <cctype>

#include "cloud/core/CloudAPIServerError.h"
#include "cloud/core/CloudAPIText.h"
#include "foundation/host/AppLog.h"

namespace quiven {

namespace {

// The cast keeps bytes above 127 from reaching tolower as negative values, for which its behaviour
// is undefined.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Strips spaces and tabs only. The result is a view into the argument's characters, so it must not
// outlive them.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The parameters of a header value, "attachment; filename=\"a;b.qvfw\"": names lower-cased,
// quoted values unquoted.
std::vector<std::pair<std::string, std::string>> parameters(std::string_view value)
{
    std::vector<std::pair<std::string, std::string>> out;
    // Starts at the first ";", which skips the disposition type. In the example above that is
    // index 10; the "=" at 20 comes before the quoted ";" at 23, so the name is "filename" and the
    // value "a;b.qvfw".
    size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i;
        const size_t eq = value.find('=', i);
        const size_t semi = value.find(';', i);
        // A piece with no "=" before the next ";" is not a parameter and is passed over. When no
        // ";" is left either, i becomes npos and the loop ends.
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            i = semi;
            continue;
        }
        const std::string name = lower(trimmed(value.substr(i, eq - i)));
        size_t j = eq + 1;
        while (j < value.size() && (value[j] == ' ' || value[j] == '\t'))
            ++j;
        std::string text;
        if (j < value.size() && value[j] == '"') {
            for (++j; j < value.size() && value[j] != '"'; ++j) {
                // A backslash inside quotes makes the next character literal, so \" adds a quote
                // mark instead of ending the value. A backslash that is the last character is kept
                // as it is.
                if (value[j] == '\\' && j + 1 < value.size())
                    ++j;
                text += value[j];
            }
            // The search resumes at the closing quote, so a ";" inside the quotes does not split
            // the value. Without a closing quote j is at the end, nothing is found and this
            // parameter is the last.
            i = value.find(';', j);
        } else {
            const size_t end = value.find(';', j);
            text = std::string(trimmed(value.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j)));
            i = end;
        }
        out.emplace_back(name, std::move(text));
    }
    return out;
}

// An extended value, charset'language'percent-encoded bytes: the bytes; none when it is not one.
std::optional<std::string> extendedValue(std::string_view value)
{
    // Both quote marks must be present, though the language between them may be empty:
    // UTF-8''a%20b.qvfw gives "a b.qvfw". The charset and language are dropped and the decoded
    // bytes returned as they are.
    const size_t first = value.find('\'');
    const size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const std::string_view encoded = value.substr(second + 1);
    return QByteArray::fromPercentEncoding(QByteArray(encoded.data(), qsizetype(encoded.size()))).toStdString();
}

// A name the caller can join to a folder without leaving it.
bool isPlainFilename(const std::string& name)
{
    // Has to be checked on the decoded name, since an extended value can hide a separator: "a%2Fb"
    // arrives here as "a/b" and is refused.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

std::optional<std::string> FirmwareAPIClient::suggestedFilename(const HTTPResponse& response)
{
    // Field names are compared without regard to case. A matching header that yields no name does
    // not end the search; a later one may still supply it.
    for (const auto& [field, value] : response.headers) {
        if (lower(field) != "content-disposition")
            continue;
        std::optional<std::string> plain;
        // A usable "filename*" returns at once wherever it stands, while a plain "filename" is
        // only remembered until all parameters are read. An extended value that is malformed or
        // empty therefore falls back to the plain one.
        for (const auto& [name, text] : parameters(value)) {
            if (name == "filename*")
                if (auto extended = extendedValue(text); extended && !extended->empty())
                    return extended;
            if (name == "filename" && !plain)
                plain = text;
        }
        if (plain && !plain->empty())
            return plain;
    }
    return std::nullopt;
}

void FirmwareAPIClient::handleDownloadResult(const std::optional<std::filesystem::path>& file,
                                             const std::optional<HTTPResponse>& response,
                                             const std::optional<CloudAPIError>& error,
                                             const DownloadCompletion& completion)
{
    if (!response) {
        completion(std::nullopt, std::nullopt, error ? std::optional<FirmwareAPIFailure>(*error) : std::nullopt);
        return;
    }
    const int status = response->statusCode;
    // Only 200 counts as a delivered image. Another success status, such as 206 for partial
    // content, ends as an unknown error at the bottom.
    if (status == 200) {
        if (!file) {
            cloudLog().log("firmware download failed: no url");
            completion(std::nullopt, std::nullopt, FirmwareAPIError(FirmwareAPIError::Case::downloadFailed));
            return;
        }
        // The image is not handed on without a name, even though its file has arrived: the caller
        // gets either both or a failure.
        const auto name = suggestedFilename(*response);
        if (!name) {
            cloudLog().log("firmware download failed: no filename");
            completion(std::nullopt, std::nullopt, CloudAPIError::invalidResponse());
            return;
        }
        // The caller joins the name to its update folder: a path in it could leave that folder.
        if (!isPlainFilename(*name)) {
            cloudLog().log("firmware download failed: filename is not a plain name");
            completion(std::nullopt, std::nullopt, CloudAPIError::invalidResponse());
            return;
        }
        completion(file, name, std::nullopt);
        return;
    }
    // For any other status the downloaded file holds the service's error text instead of an image,
    // so it is read back here.
    const auto body = cloud_api::fileBytes(file);
    // These two statuses are expected to carry an error record. A class that FirmwareAPIError
    // knows becomes that named error; an unknown class falls through to an unknown error with the
    // record's description, or an empty text if the body could not be decoded.
    if (status == 400 || status == 403) {
        const auto server = CloudAPI::decodeError<CloudAPIServerError>(body);
        cloudLog().log(fmt::format("server error {}: {}", status, server ? server->errorClass : "unknown"));
        if (server)
            if (auto named = FirmwareAPIError::fromRawValue(server->errorClass)) {
                completion(std::nullopt, std::nullopt, *named);
                return;
            }
        completion(std::nullopt, std::nullopt, CloudAPIError::unknownAPIError(server ? server->description : ""));
        return;
    }
    // The remaining statuses are not decoded: the body becomes the error's text, empty when there
    // was none to read.
    cloudLog().log(fmt::format("unknown server error {} (URL: {})", status,
                               response->url.empty() ? "NO_URL" : cloud_api::addressForLog(response->url)));
    completion(std::nullopt, std::nullopt, CloudAPIError::unknownAPIError(body ? cloud_api::lossyUtf8Text(*body) : ""));
}

}  // namespace quiven
