#include "ui/kit/QuivenTextView.h"

#include "ui/kit/PlatformColor.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <algorithm>

namespace quiven {

namespace {

// Two texts are the same when they produce the same document, formats included.
QString canonicalForm(const QTextDocumentFragment& fragment) { return fragment.toHtml(); }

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
}

}  // namespace quiven
