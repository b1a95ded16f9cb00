/*
 * Decodes UTF-8 into UTF-16, cuts it at grapheme boundaries and encodes the piece again. The
 * cutting functions share one list of boundaries: entry n is the offset just after the first n
 * characters, so the list is one longer than the character count. Where nothing is to be cut, the
 * caller's bytes are returned as they came.
 */
#include "foundation/TextUtilities.h"

#include <QtCore/QString>
#include <QtCore/QTextBoundaryFinder>

#include <vector>

namespace quiven {

namespace {

// The positions (UTF-16 offsets) where the text's characters begin, and its length last.
std::vector<qsizetype> characterBounds(const QString& s)
{
    std::vector<qsizetype> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    // The finder gives -1 once no boundary is left, which ends the loop; for an empty text the
    // list stays {0}, a count of zero.
    while (finder.toNextBoundary() > 0)
        bounds.push_back(finder.position());
    if (bounds.back() != s.size())
        bounds.push_back(s.size());
    return bounds;
}

size_t characterCount(const QString& s) { return characterBounds(s).size() - 1; }

bool canonicallyEqual(const QString& a, const QString& b)
{
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

}  // namespace

std::string capitalizedFirstLetter(std::string_view text)
{
    QString s = QString::fromUtf8(text);
    if (s.isEmpty())
        return {};
    auto bounds = characterBounds(s);
    QString first = s.left(bounds[1]);
    // A code point above 0xFFFF takes two UTF-16 units, which must be joined before it can be
    // title-cased.
    char32_t cp = first.at(0).isHighSurrogate() && first.size() > 1 ? QChar::surrogateToUcs4(first.at(0), first.at(1))
                                                                      : first.at(0).unicode();
    char32_t titled = QChar::toTitleCase(cp);
    QString title = QString::fromUcs4(&titled, 1);
    // Only the first code point is replaced; combining marks behind it in the same character are
    // kept by mid(cpLength).
    qsizetype cpLength = cp > 0xFFFF ? 2 : 1;
    return (title + first.mid(cpLength) + s.mid(bounds[1]).toLower()).toStdString();
}

std::string removingPrefix(std::string_view text, std::string_view prefix)
{
    QString s = QString::fromUtf8(text), p = QString::fromUtf8(prefix);
    auto bounds = characterBounds(s);
    size_t n = characterCount(p);
    // The count is tested before bounds[n] is read, so a prefix longer than the text cannot index
    // past the list.
    if (n == 0 || n > bounds.size() - 1 || !canonicallyEqual(s.left(bounds[n]), p))
        return std::string(text);
    return s.mid(bounds[n]).toStdString();
}

std::string removingSuffix(std::string_view text, std::string_view suffix)
{
    QString s = QString::fromUtf8(text), p = QString::fromUtf8(suffix);
    auto bounds = characterBounds(s);
    size_t n = characterCount(p);
    size_t total = bounds.size() - 1;
    // For "report.txt" and ".txt", total is 10 and n is 4, so the tail compared begins at
    // bounds[6].
    if (n == 0 || n > total || !canonicallyEqual(s.mid(bounds[total - n]), p))
        return std::string(text);
    return s.left(bounds[total - n]).toStdString();
}

std::string prefixCharacters(std::string_view text, size_t count)
{
    QString s = QString::fromUtf8(text);
    auto bounds = characterBounds(s);
    if (count >= bounds.size() - 1)
        return std::string(text);
    return s.left(bounds[count]).toStdString();
}

size_t characterCount(std::string_view text) { return characterCount(QString::fromUtf8(text)); }

bool canonicallyEqual(std::string_view a, std::string_view b) { return canonicallyEqual(QString::fromUtf8(a), QString::fromUtf8(b)); }

}  // namespace quiven
