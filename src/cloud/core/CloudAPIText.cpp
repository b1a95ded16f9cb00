/*
 * Prepares addresses and bodies for log lines and errors, and reads downloaded files. Qt does the
 * URL parsing and the UTF-8 checks.
 */
#include "cloud/core/CloudAPIText.h"

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <fstream>
#include <iterator>

namespace quiven::cloud_api {

std::string addressForLog(std::string_view url)
{
    // Strict mode rejects a malformed address instead of repairing it, which sends it to the plain
    // cut below. The user name, unlike the password, is kept.
    const QUrl parsed(QString::fromUtf8(url), QUrl::StrictMode);
    if (parsed.isValid())
        return parsed.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemovePassword | QUrl::FullyEncoded)
            .toStdString();
    // An address that does not parse is cut at the first character that could begin a query.
    return std::string(url.substr(0, url.find_first_of("?#")));
}

std::string bodyForLog(size_t length) { return "body of " + std::to_string(length) + " bytes"; }

std::string replyAddressForLog(std::string_view url) { return url.empty() ? std::string("NO_URL") : addressForLog(url); }

std::optional<std::string> utf8Text(std::string_view bytes)
{
    if (!QByteArrayView(bytes.data(), qsizetype(bytes.size())).isValidUtf8())
        return std::nullopt;
    return std::string(bytes);
}

std::string lossyUtf8Text(std::string_view bytes)
{
    // Well-formed bytes are returned unchanged; only the others take the way through QString,
    // which inserts the replacement characters.
    if (auto text = utf8Text(bytes))
        return std::move(*text);
    return QString::fromUtf8(bytes).toStdString();
}

std::optional<std::string> fileBytes(const std::optional<std::filesystem::path>& file)
{
    if (!file)
        return std::nullopt;
    // Binary mode keeps line ends as they are. An empty file yields an empty string, which differs
    // from no result.
    std::ifstream in(*file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

}  // namespace quiven::cloud_api
