/*
 * Compares two UTF-8 texts by their canonical decompositions, which it computes only when cheaper
 * checks cannot decide.
 */
#include "security/CanonicalText.h"

#include <algorithm>

#include <QString>

namespace quiven {

bool canonicallyEquivalent(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    auto ascii = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
    };
    // Decomposition leaves ASCII unchanged, so ASCII texts with different bytes cannot be
    // equivalent.
    if (ascii(a) && ascii(b))
        return false;
    QString left = QString::fromUtf8(a).normalized(QString::NormalizationForm_D);
    QString right = QString::fromUtf8(b).normalized(QString::NormalizationForm_D);
    return left == right;
}

}  // namespace quiven
