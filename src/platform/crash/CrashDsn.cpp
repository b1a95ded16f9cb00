/*
 * Takes a DSN apart into endpoint and key, checking address, scheme, key and path in that order,
 * so the text returned belongs to the first check that failed.
 */
#include "platform/crash/CrashDsn.h"

#include "platform/oslog/Immortal.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

namespace platform::crash {

std::expected<CrashDsn, std::string> CrashDsn::parse(const std::string& dsn)
{
    const QUrl url(QString::fromStdString(dsn), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::unexpected(std::string("the DSN is no address"));
    if (url.scheme() != QLatin1String("https"))
        return std::unexpected("the DSN's scheme is \"" + url.scheme().toStdString() + "\"; only https is used");
    static const platform::oslog::Immortal<QRegularExpression> key(QStringLiteral("^[0-9a-f]{32}$"));
    static const platform::oslog::Immortal<QRegularExpression> project(QStringLiteral("^/[0-9]+$"));
    if (!key->match(url.userName()).hasMatch() || !url.password().isEmpty())
        return std::unexpected(std::string("the DSN's key is not 32 lowercase hexadecimal digits"));
    // Exactly one numeric segment passes: "/42" does, "/42/" and "/a/42" do not.
    if (!project->match(url.path()).hasMatch() || url.hasQuery() || url.hasFragment())
        return std::unexpected(std::string("the DSN's path is not a project number"));
    // The key travels apart from the endpoint: with port 8443 and project 42, "key@host:8443/42"
    // becomes "host:8443/42" after the scheme.
    QUrl endpoint = url.adjusted(QUrl::RemoveUserInfo);
    return CrashDsn{endpoint.toString().toStdString(), url.userName().toStdString()};
}

}  // namespace platform::crash
