/*
 * Assembles a QUrl from an endpoint's separate parts, encoding the query itself but expecting a
 * path that is already encoded.
 */
#include "cloud/api/EndpointURL.h"

namespace quiven {

QUrl endpointURL(const std::string& scheme, const std::string& host, std::optional<int> port, const std::string& path,
                 const std::optional<std::map<std::string, std::string>>& query)
{
    QUrl url;
    url.setScheme(QString::fromStdString(scheme));
    url.setHost(QString::fromStdString(host));
    if (port)
        url.setPort(*port);
    // Tolerant mode keeps existing escapes such as "%2F"; decoded mode would turn them into
    // "%252F".
    url.setPath(QString::fromStdString(path), QUrl::TolerantMode);
    if (query) {
        QByteArray encoded;
        // The map yields its names in sorted order, so equal fields give the same address. A "&"
        // inside a value becomes "%26" and cannot split the pair.
        for (const auto& [name, value] : *query) {
            if (!encoded.isEmpty())
                encoded += '&';
            encoded += QUrl::toPercentEncoding(QString::fromStdString(name)) + '=' +
                       QUrl::toPercentEncoding(QString::fromStdString(value));
        }
        // An empty query, unlike none, still gives the address its "?": the text must not be null.
        url.setQuery(QString::fromLatin1(encoded) + QLatin1String(""), QUrl::StrictMode);
    }
    return url;
}

}  // namespace quiven
