#include "ui/kit/QuivenTextView.h"

#include "ui/kit/PlatformColor.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <algorithm>
#include <vector>

namespace quiven {

namespace {

// Two texts are the same when they produce the same document, formats included.
QString canonicalForm(const QTextDocumentFragment& fragment) { return fragment.toHtml(); }

// The colour for the dark appearance: the lightness turned over, hue and saturation kept, so
// black text reads white on the dark box and a light highlight turns dark.
QColor adapted(const QColor& color)
{
    const QColor hsl = color.toHsl();
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), 1.0f - hsl.lightnessF(), hsl.alphaF()).toRgb();
}

// Adapts the colours the text sets itself; text without a colour of its own takes the view's.
void adaptColors(QTextDocument& document)
{
    struct Run {
        int start;
        int end;
        QTextCharFormat format;
    };
    std::vector<Run> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            QTextCharFormat change;
            if (format.hasProperty(QTextFormat::ForegroundBrush))
                change.setForeground(adapted(format.foreground().color()));
            if (format.hasProperty(QTextFormat::BackgroundBrush))
                change.setBackground(adapted(format.background().color()));
            if (!change.properties().isEmpty())
                runs.push_back({fragment.position(), fragment.position() + fragment.length(), change});
        }
    }
    for (const Run& run : runs) {
        QTextCursor cursor(&document);
        cursor.setPosition(run.start);
        cursor.setPosition(run.end, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(run.format);
    }
}

}  // namespace

QuivenTextView::QuivenTextView(const QTextDocumentFragment& attributedText, QWidget* parent) : QTextEdit(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setAcceptRichText(true);
    setReadOnly(true);
    // Selectable and copyable, without an insertion point.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    document()->setDocumentMargin(16);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, kit::textBackgroundColor());
    setPalette(palette);
    replaceText(attributedText);
}

void QuivenTextView::setAttributedText(const QTextDocumentFragment& attributedText)
{
    if (canonicalForm(attributedText) == canonicalForm(attributedText_))
        return;
    const QTextCursor before = textCursor();
    const int anchor = before.anchor();
    const int position = before.position();
    replaceText(attributedText);
    const int end = std::max(0, document()->characterCount() - 1);
    QTextCursor after(document());
    after.setPosition(std::min(anchor, end));
    after.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
    setTextCursor(after);
}

void QuivenTextView::replaceText(const QTextDocumentFragment& attributedText)
{
    attributedText_ = attributedText;
    document()->clear();
    QTextCursor cursor(document());
    cursor.insertFragment(attributedText);
    adaptColors(*document());
}

}  // namespace quiven
