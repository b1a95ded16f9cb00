#include "foundation/gui/AttributedString.h"

#include <QtGui/QTextBlockFormat>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace quiven {
namespace {

QTextCharFormat charFormat(const TextAttributes& a)
{
    QTextCharFormat f;
    if (a.font)
        f.setFont(a.font->nsFont());
    // The system text colour is the viewer's own: no colour of the text's, so that the widget
    // that shows it draws it in its palette's text colour, as a view that adapts fixed colours
    // to the dark appearance leaves it alone.
    (void)a.systemTextColor;
    if (a.link) {
        f.setAnchor(true);
        f.setAnchorHref(*a.link);
    }
    return f;
}

QTextBlockFormat blockFormat(const TextAttributes& a)
{
    QTextBlockFormat f;
    if (!a.paragraphStyle)
        return f;
    const ParagraphStyle& p = *a.paragraphStyle;
    switch (p.alignment) {
    case TextAlignment::natural: f.setAlignment(Qt::AlignLeading); break;
    case TextAlignment::left: f.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
    case TextAlignment::center: f.setAlignment(Qt::AlignHCenter); break;
    }
    // Qt measures the first line's indent from the margin that the following lines keep.
    f.setLeftMargin(p.headIndent);
    f.setTextIndent(p.firstLineHeadIndent - p.headIndent);
    return f;
}

}  // namespace

AttributedString::AttributedString(QString text, TextAttributes attributes)
{
    if (!text.isEmpty())
        runs_.push_back({std::move(text), std::move(attributes)});
}

QString AttributedString::string() const
{
    QString out;
    for (const Run& r : runs_)
        out += r.text;
    return out;
}

void AttributedString::append(const AttributedString& other)
{
    runs_.insert(runs_.end(), other.runs_.begin(), other.runs_.end());
}

void AttributedString::setParagraphStyle(const ParagraphStyle& style)
{
    for (Run& r : runs_)
        r.attributes.paragraphStyle = style;
}

void AttributedString::setLink(const QString& destination)
{
    for (Run& r : runs_)
        r.attributes.link = destination;
}

std::unique_ptr<QTextDocument> AttributedString::toTextDocument() const
{
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    bool blockStyled = false;
    for (const Run& run : runs_) {
        const QStringList lines = run.text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
                blockStyled = false;
            }
            if (lines[i].isEmpty())
                continue;
            if (!blockStyled) {
                cursor.setBlockFormat(blockFormat(run.attributes));
                blockStyled = true;
            }
            cursor.insertText(lines[i], charFormat(run.attributes));
        }
    }
    return document;
}

}  // namespace quiven
