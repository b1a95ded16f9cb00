/*
 * Builds two certificate authorities and four leaf certificates in memory with OpenSSL, and turns
 * each leaf into a Qt server configuration. TlsMaterial::make drives it: keys first, then the
 * authorities, then the leaves, because certify needs the issuer's certificate and key to sign.
 * serving then carries each leaf, its issuer and its key over to Qt as PEM text. Only the first
 * authority's certificate is written to disk, so a client that trusts that file can accept the
 * good leaf and has a reason to refuse each of the other three.
 */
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

// One deleter serves three OpenSSL types: overload resolution picks the matching free function, so
// every early return below releases what it holds.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

// Adds one extension, written in OpenSSL's configuration syntax (such as "critical,CA:TRUE"), to a
// certificate that is not signed yet. Returns false when the value cannot be parsed or added.
bool extend(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    bool ok = ext && X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so the extension is freed after success as well; freeing null
    // does nothing.
    X509_EXTENSION_free(ext);
    return ok;
}

// What a certificate says beside its key and issuer.
struct Claims {
    const char* commonName;
    bool ca = false;
    const char* names = "DNS:localhost,IP:127.0.0.1,IP:::1";  // a leaf's subject alternative names
    // Starting an hour back keeps a fresh certificate valid for a client whose clock is a little
    // behind.
    long notBefore = -3600;                                    // seconds from now
    long notAfter = 30L * 86400;
};

// A certificate for the subject's key, signed by the issuer's key (itself when issuer is null).
Cert certify(EVP_PKEY* subjectKey, const Claims& claims, X509* issuer, EVP_PKEY* issuerKey)
{
    Cert cert(X509_new());
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial below 2^127, so DER needs no extra zero byte to mark
    // it positive: a first byte of 0xF3 becomes 0x73.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // The version field counts from zero: 2 means X.509 v3, the version that can carry the
    // extensions added below.
    bool ok = cert && bn && X509_set_version(cert.get(), 2) == 1 &&
              BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) &&
              X509_gmtime_adj(X509_getm_notBefore(cert.get()), claims.notBefore) &&
              X509_gmtime_adj(X509_getm_notAfter(cert.get()), claims.notAfter) &&
              X509_set_pubkey(cert.get(), subjectKey) == 1;
    BN_free(bn);
    if (!ok)
        return nullptr;
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(claims.commonName), -1,
                               -1, 0);
    // The subject name must be in place by now, because a self-signed certificate copies its own
    // subject as its issuer.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    ok = claims.ca ? extend(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                         extend(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign")
                   : extend(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                         extend(cert.get(), signer, NID_subject_alt_name, claims.names) &&
                         extend(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // Signing comes last because the signature covers every field and extension; a later change
    // would invalidate it. X509_sign returns the signature's size, so zero or less is failure.
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : subjectKey, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

// Runs an OpenSSL PEM writer against a memory buffer and returns the text, or an empty array when
// the writer fails.
template <class Write>
QByteArray pem(Write write)
{
    std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
    if (!bio || !write(bio.get()))
        return {};
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    // The bytes are copied here because data points into the buffer that bio frees on return.
    return QByteArray(data, n);
}


// The server's side of TLS with a leaf and the chain above it.
std::expected<QSslConfiguration, std::string> serving(X509* leaf, EVP_PKEY* leafKey, X509* issuer)
{
    const QByteArray leafPem = pem([&](BIO* b) { return PEM_write_bio_X509(b, leaf) == 1; });
    const QByteArray issuerPem = pem([&](BIO* b) { return PEM_write_bio_X509(b, issuer) == 1; });
    const QByteArray keyPem = pem([&](BIO* b) {
        return PEM_write_bio_PrivateKey(b, leafKey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificateChain({QSslCertificate(leafPem), QSslCertificate(issuerPem)});
    // The algorithm has to be named for Qt and must match the keys that make generates, which are
    // P-256 elliptic curve keys.
    c.setPrivateKey(QSslKey(keyPem, QSsl::Ec));
    // The server asks its clients for no certificate.
    c.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Qt's constructors report no error: PEM text they cannot read gives a null object, which
    // would otherwise show up only at the first handshake.
    if (c.privateKey().isNull() || c.localCertificate().isNull())
        return std::unexpected("Qt cannot read the TLS material");
    return c;
}

}  // namespace

// Names match exactly, case included; anything else gives nullopt, so the caller can tell an
// unknown name from a choice.
std::optional<TlsMaterial::Certificate> TlsMaterial::certificateNamed(std::string_view name)
{
    if (name == "good")
        return Certificate::good;
    if (name == "other-ca")
        return Certificate::otherAuthority;
    if (name == "expired")
        return Certificate::expired;
    if (name == "wrong-host")
        return Certificate::wrongHost;
    return std::nullopt;
}

// Stops at the first failure with a text for the user. The file is written last, so a failure to
// make keys or certificates leaves an existing caFile untouched.
std::expected<TlsMaterial, std::string> TlsMaterial::make(const std::string& caFile)
{
    Key caKey(EVP_EC_gen("P-256")), otherCaKey(EVP_EC_gen("P-256"));
    Key keys[4] = {Key(EVP_EC_gen("P-256")), Key(EVP_EC_gen("P-256")), Key(EVP_EC_gen("P-256")),
                   Key(EVP_EC_gen("P-256"))};
    for (const Key* k : {&caKey, &otherCaKey, &keys[0], &keys[1], &keys[2], &keys[3]})
        if (!*k)
            return std::unexpected("cannot make TLS keys");
    Cert ca = certify(caKey.get(), {"quiven-cloud-mock CA", true}, nullptr, nullptr);
    Cert otherCa = certify(otherCaKey.get(), {"another CA", true}, nullptr, nullptr);
    if (!ca || !otherCa)
        return std::unexpected("cannot make TLS certificates");
    // In Certificate's order: the good one, one of the other authority, one that ended an hour
    // ago, and one for a host that is not this one.
    Cert leaves[4] = {
        certify(keys[0].get(), {"localhost"}, ca.get(), caKey.get()),
        certify(keys[1].get(), {"localhost"}, otherCa.get(), otherCaKey.get()),
        certify(keys[2].get(), {"localhost", false, "DNS:localhost,IP:127.0.0.1,IP:::1", -2L * 86400, -3600}, ca.get(),
                caKey.get()),
        certify(keys[3].get(), {"elsewhere.invalid", false, "DNS:elsewhere.invalid"}, ca.get(), caKey.get()),
    };
    TlsMaterial m;
    // The index doubles as the Certificate value, which serverConfiguration casts back to int. A
    // new kind of certificate needs the same position in the enum, in keys and in leaves, and a
    // larger count here and in server_.
    for (int i = 0; i < 4; ++i) {
        if (!leaves[i])
            return std::unexpected("cannot make TLS certificates");
        // Leaf 1 is sent with the authority that signed it, so its chain is consistent and is
        // refused only because the client does not trust that authority.
        auto c = serving(leaves[i].get(), keys[i].get(), i == 1 ? otherCa.get() : ca.get());
        if (!c)
            return std::unexpected(c.error());
        m.server_[i] = std::move(*c);
    }
    m.caPem_ = pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()) == 1; });
    QFile out(QString::fromStdString(caFile));
    // Truncation removes a longer file from an earlier run, and a short write counts as a failure.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(m.caPem_) != m.caPem_.size())
        return std::unexpected("cannot write " + caFile);
    return m;
}

}  // namespace sim::cloud
