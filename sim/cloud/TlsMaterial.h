// The certificates of `serve --tls`, made fresh for each run: a CA of its own and a certificate
// for localhost, 127.0.0.1 and ::1 signed by it. Clients trust the CA from the PEM file that the
// service writes; no key leaves the process.
#pragma once

#include <QSslConfiguration>

#include <expected>
#include <string>

namespace sim::cloud {

class TlsMaterial {
public:
    // Makes both certificates and writes the CA's to caFile (0644).
    static std::expected<TlsMaterial, std::string> make(const std::string& caFile);

    const QSslConfiguration& serverConfiguration() const { return server_; }
    const QByteArray& caPem() const { return caPem_; }

private:
    QSslConfiguration server_;
    QByteArray caPem_;
};

}  // namespace sim::cloud
