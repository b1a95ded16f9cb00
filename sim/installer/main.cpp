// quiven-package-installer: the host's package installer as far as the update window needs it.
//   quiven-package-installer <package>
// Appends one JSON line {"path", "sha256"} for the package it was given to the file that
// $QUIVEN_PACKAGE_INSTALLER_LOG names (nothing recorded without it) and exits 0. With
// $QUIVEN_PACKAGE_INSTALLER_FAIL set to a text it prints that text and exits 1 instead, as an
// installer that cannot open the package would. Exits 2 for other arguments or an unreadable file.
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string jsonText(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quiven-package-installer <package>\n");
        return 2;
    }
    if (const char* fail = std::getenv("QUIVEN_PACKAGE_INSTALLER_FAIL"); fail && *fail) {
        std::fprintf(stderr, "%s\n", fail);
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quiven-package-installer: cannot read %s\n", argv[1]);
        return 2;
    }
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 16);
    while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0)
        EVP_DigestUpdate(md, buf.data(), size_t(in.gcount()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(md, digest, &length);
    EVP_MD_CTX_free(md);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", digest[i]);
        hex += b;
    }
    if (const char* log = std::getenv("QUIVEN_PACKAGE_INSTALLER_LOG"); log && *log) {
        std::ofstream out(log, std::ios::app);
        out << "{\"path\": " << jsonText(argv[1]) << ", \"sha256\": \"" << hex << "\"}\n";
        if (!out) {
            std::fprintf(stderr, "quiven-package-installer: cannot write %s\n", log);
            return 2;
        }
    }
    return 0;
}
