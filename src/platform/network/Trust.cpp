/*
 * Works on a copy of Qt's default configuration, so the process-wide default stays unchanged.
 */
#include "platform/network/Trust.h"

#include <QSslCertificate>

namespace platform::network {

QSslConfiguration tlsConfiguration(const std::optional<std::string>& caFile)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (caFile && !caFile->empty()) {
        auto authorities = tls.caCertificates();
        authorities += QSslCertificate::fromPath(QString::fromStdString(*caFile), QSsl::Pem);
        // This replaces the list, so the authorities read above must be in it.
        tls.setCaCertificates(authorities);
    }
    return tls;
}

}  // namespace platform::network
