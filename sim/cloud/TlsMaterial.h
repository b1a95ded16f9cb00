// The certificates of `serve --tls`, made fresh for each run: a CA of its own and a certificate
// for localhost, 127.0.0.1 and ::1 signed by it, and three that clients must refuse (for the
// `tls` switch). Clients trust the CA from the PEM file that the service writes; no key leaves
// the process.
#pragma once

#include <QSslConfiguration>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace sim::cloud {

class TlsMaterial {
public:
    // What the service presents: its good certificate, or one a client must refuse: signed by
    // another authority, ended an hour ago, or made for another host ("elsewhere.invalid").
    enum class Certificate { good, otherAuthority, expired, wrongHost };
    // "good", "other-ca", "expired", "wrong-host".
    static std::optional<Certificate> certificateNamed(std::string_view name);

    // Makes the authority and the four certificates and writes the authority's to caFile (0644).
    static std::expected<TlsMaterial, std::string> make(const std::string& caFile);

    const QSslConfiguration& serverConfiguration(Certificate which = Certificate::good) const
    {
        return server_[static_cast<int>(which)];
    }
    const QByteArray& caPem() const { return caPem_; }

private:
    QSslConfiguration server_[4];
    QByteArray caPem_;
};

}  // namespace sim::cloud
