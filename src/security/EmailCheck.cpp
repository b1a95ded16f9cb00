#include "security/EmailCheck.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

namespace quiven {

bool isValidEmail(std::string_view text)
{
    // Kept character for character as the account service expects it, including the ranges that
    // look odd (the non-final labels' a-z, the \x53 inside the literal's range).
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        R"re((?:[\p{L}0-9!#$%\&'*+/=?\^_`{|}~-]+(?:\.[\p{L}0-9!#$%\&'*+/=?\^_`{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[\p{L}0-9](?:[a-z0-9-]*[\p{L}0-9])?\.)+[\p{L}0-9](?:[\p{L}0-9-]*[\p{L}0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[\p{L}0-9-]*[\p{L}0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))re")));
    return pattern.match(QString::fromUtf8(text)).hasMatch();
}

}  // namespace quiven
