/*
 * Checks passwords by two measures: length in user-perceived characters, and character classes
 * byte by byte over the UTF-8 text. Recovery codes are drawn at random and put through the same
 * device password check before they are handed out.
 */
#include "sim/cloud/PasswordPolicy.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <openssl/rand.h>

#include <algorithm>

namespace sim::cloud {

namespace {

int graphemes(const std::string& text)
{
    QString s = QString::fromStdString(text);
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    int n = 0;
    // Each call moves to the end of the next character and gives -1 past the last, so empty text
    // counts 0 and a letter with a combining accent counts 1.
    while (f.toNextBoundary() != -1)
        ++n;
    return n;
}

bool any(const std::string& s, bool (*test)(unsigned char))
{
    return std::any_of(s.begin(), s.end(), [&](char c) { return test(static_cast<unsigned char>(c)); });
}

bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
// Bytes of a non-ASCII character land here too, so an accented letter counts as a symbol.
bool symbol(unsigned char c) { return !digit(c) && !upper(c) && !lower(c); }

}  // namespace

bool isAccountPassword(const std::string& password)
{
    return graphemes(password) >= 8 && any(password, digit) && any(password, symbol);
}

bool isDevicePassword(const std::string& password)
{
    int n = graphemes(password);
    return n >= 8 && n <= 32 && any(password, digit) && any(password, upper) && any(password, lower);
}

std::string newRecoveryCode()
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    for (;;) {
        unsigned char raw[20];
        RAND_bytes(raw, sizeof raw);
        std::string code;
        for (size_t i = 0; i < sizeof raw; ++i) {
            if (i > 0 && i % 5 == 0)
                code += '-';
            code += alphabet[raw[i] % (sizeof alphabet - 1)];
        }
        // A draw may lack a digit or one letter case; then a new one is made. The length always
        // fits: 20 characters and 3 dashes make 23.
        if (isDevicePassword(code))
            return code;
    }
}

}  // namespace sim::cloud
