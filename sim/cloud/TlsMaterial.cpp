#include "sim/cloud/TlsMaterial.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <memory>

namespace sim::cloud {

namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

bool extend(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    bool ok = ext && X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for the subject's key, signed by the issuer's key (itself when issuer is null).
Cert certify(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca)
{
    Cert cert(X509_new());
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    bool ok = cert && bn && X509_set_version(cert.get(), 2) == 1 &&
              BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) &&
              X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) && X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 86400) &&
              X509_set_pubkey(cert.get(), subjectKey) == 1;
    BN_free(bn);
    if (!ok)
        return nullptr;
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    ok = ca ? extend(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                  extend(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign")
            : extend(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                  extend(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1") &&
                  extend(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : subjectKey, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

template <class Write>
QByteArray pem(Write write)
{
    std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
    if (!bio || !write(bio.get()))
        return {};
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, n);
}

}  // namespace

std::expected<TlsMaterial, std::string> TlsMaterial::make(const std::string& caFile)
{
    Key caKey(EVP_EC_gen("P-256")), leafKey(EVP_EC_gen("P-256"));
    if (!caKey || !leafKey)
        return std::unexpected("cannot make TLS keys");
    Cert ca = certify(caKey.get(), "quiven-cloud-mock CA", nullptr, nullptr, true);
    Cert leaf = ca ? certify(leafKey.get(), "localhost", ca.get(), caKey.get(), false) : nullptr;
    if (!leaf)
        return std::unexpected("cannot make TLS certificates");
    TlsMaterial m;
    m.caPem_ = pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()) == 1; });
    QByteArray leafPem = pem([&](BIO* b) { return PEM_write_bio_X509(b, leaf.get()) == 1; });
    QByteArray keyPem = pem([&](BIO* b) {
        return PEM_write_bio_PrivateKey(b, leafKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    QFile out(QString::fromStdString(caFile));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(m.caPem_) != m.caPem_.size())
        return std::unexpected("cannot write " + caFile);
    out.close();
    m.server_ = QSslConfiguration::defaultConfiguration();
    m.server_.setLocalCertificateChain({QSslCertificate(leafPem), QSslCertificate(m.caPem_)});
    m.server_.setPrivateKey(QSslKey(keyPem, QSsl::Ec));
    m.server_.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (m.server_.privateKey().isNull() || m.server_.localCertificate().isNull())
        return std::unexpected("Qt cannot read the TLS material");
    return m;
}

}  // namespace sim::cloud
