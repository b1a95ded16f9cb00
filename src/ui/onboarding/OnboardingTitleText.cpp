/*
 * Shows a title as a rich text document in which some pieces are links. compose() marks in owner_
 * which link entry each character belongs to, pieces() turns those marks into runs, and compose()
 * writes the runs into doc_ with link or plain formatting. Painting, hit testing and measuring all
 * work from doc_, so a change of title, font or palette has to go through compose() again. owner_
 * must stay exactly as long as title_, since pieces() indexes one by the other.
 */
#include "ui/onboarding/OnboardingTitleText.h"

#include "foundation/gui/QuivenFont.h"
#include "platform/workspace/Workspace.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace quiven {

namespace {

// Only the piece is checked for being empty. An empty link passes, and parsed() later gives it no
// address.
std::vector<OnboardingTitleText::LinkTarget> single(std::optional<QString> link, std::optional<QString> forText)
{
    if (!link || !forText || forText->isEmpty())
        return {};
    return {{*link, *forText}};
}

std::optional<QUrl> parsed(const QString& link)
{
    if (link.isEmpty())
        return std::nullopt;
    // Strict mode turns malformed text away instead of repairing it, so such a link gets no
    // address.
    QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

}  // namespace

OnboardingTitleText::OnboardingTitleText(QString title, std::optional<QString> link, std::optional<QString> forText,
                                         QWidget* parent)
    : OnboardingTitleText(std::move(title), single(std::move(link), std::move(forText)), parent)
{
}

OnboardingTitleText::OnboardingTitleText(QString title, std::vector<LinkTarget> links, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), links_(std::move(links)), doc_(new QTextDocument(this))
{
    // setFont() can send a FontChange event straight into changeEvent() and so into compose(). The
    // title, links and document must therefore exist already, which the initialiser list sees to.
    setFont(kit::font(QuivenFont::regular(14)));
    // Without tracking, move events arrive only while a button is held and the cursor would not
    // change on hover.
    setMouseTracking(true);
    // Always its full height at the width it is given: it grows with its lines, never shrinks.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // The call above replaces the whole policy and clears the height-for-width flag, so the flag
    // is set after it.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // With no margin, document coordinates equal widget coordinates, which urlAt() and pieceRect()
    // rely on.
    doc_->setDocumentMargin(0);
    compose();
}

void OnboardingTitleText::setTitle(QString title)
{
    if (title == title_)
        return;
    title_ = std::move(title);
    compose();
    updateGeometry();
    update();
}

void OnboardingTitleText::compose()
{
    // Each entry links the first occurrence of its piece, case-sensitively; a later entry's
    // range replaces an earlier one's where they overlap.
    owner_.assign(std::size_t(title_.size()), -1);
    // In "Read the guide now" with the entries "guide" and "the guide", the first marks characters
    // 9 to 13 and the second then marks 5 to 13, leaving one piece. In the opposite order there
    // are two: "the " and "guide".
    for (std::size_t i = 0; i < links_.size(); ++i) {
        const QString& piece = links_[i].forText;
        if (piece.isEmpty())
            continue;
        const qsizetype at = title_.indexOf(piece, 0, Qt::CaseSensitive);
        if (at < 0)
            continue;
        for (qsizetype c = at; c < at + piece.size(); ++c)
            owner_[std::size_t(c)] = int(i);
    }

    doc_->clear();
    doc_->setDefaultFont(font());
    QTextCursor cursor(doc_);
    QTextBlockFormat block;
    // AlignAbsolute keeps the text on the left in right-to-left layouts too.
    block.setAlignment(Qt::AlignLeading | Qt::AlignAbsolute);
    // Adds lineSpacing to the font's own line height instead of replacing it.
    block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    QTextCharFormat plain;
    plain.setFont(font());
    plain.setForeground(palette().color(QPalette::WindowText));
    // The end of what has been inserted so far. A piece at 5 of length 9 in a title of 18 gives
    // plain 0 to 4, linked 5 to 13 and plain 14 to 17.
    qsizetype pos = 0;
    const std::vector<LinkPiece> all = pieces();
    for (const LinkPiece& piece : all) {
        if (piece.start > pos)
            cursor.insertText(title_.mid(pos, piece.start - pos), plain);
        QTextCharFormat linked = plain;
        linked.setForeground(kit::systemBlueColor());
        linked.setFontUnderline(false);
        // Without an address the piece gets its colour but no anchor, so urlAt() finds nothing
        // there.
        if (piece.url) {
            linked.setAnchor(true);
            linked.setAnchorHref(piece.url->toString());
        }
        cursor.insertText(title_.mid(piece.start, piece.length), linked);
        pos = piece.start + piece.length;
    }
    if (pos < title_.size())
        cursor.insertText(title_.mid(pos), plain);
    // A width of -1 lays the text out without wrapping until there is a real width.
    doc_->setTextWidth(width() > 0 ? width() : -1);
    updateGeometry();
    update();
}

// Splits the title wherever the owner changes, so one entry can yield two pieces: if "abcde" is
// linked and a later entry links "c", the pieces are "ab", "c" and "de", the outer two with the
// same address.
std::vector<OnboardingTitleText::LinkPiece> OnboardingTitleText::pieces() const
{
    std::vector<LinkPiece> out;
    for (qsizetype c = 0; c < title_.size();) {
        const int owner = owner_[std::size_t(c)];
        qsizetype end = c + 1;
        while (end < title_.size() && owner_[std::size_t(end)] == owner)
            ++end;
        if (owner >= 0)
            out.push_back({c, end - c, parsed(links_[std::size_t(owner)].link)});
        c = end;
    }
    return out;
}

QRectF OnboardingTitleText::pieceRect(qsizetype start) const
{
    const QTextBlock block = doc_->begin();
    const QTextLayout* layout = block.layout();
    if (!layout)
        return {};
    const QTextLine line = layout->lineForTextPosition(int(start));
    if (!line.isValid())
        return {};
    // A `start` at which no piece begins gives the rectangle of one character. A piece that wraps
    // is cut at the end of its first line.
    qsizetype end = start + 1;
    for (const LinkPiece& piece : pieces())
        if (piece.start == start)
            end = std::min(piece.start + piece.length, qsizetype(line.textStart() + line.textLength()));
    const qreal x0 = line.cursorToX(int(start));
    const qreal x1 = line.cursorToX(int(end));
    return QRectF(QPointF(x0, line.y()), QPointF(x1, line.y() + line.height())).translated(layout->position());
}

std::optional<QUrl> OnboardingTitleText::urlAt(QPointF point) const
{
    const QString anchor = doc_->documentLayout()->anchorAt(point);
    if (anchor.isEmpty())
        return std::nullopt;
    return QUrl(anchor);
}

int OnboardingTitleText::lineCount() const
{
    const QTextLayout* layout = doc_->begin().layout();
    return layout ? layout->lineCount() : 0;
}

QSize OnboardingTitleText::sizeHint() const
{
    // Its natural width on one line, capped so that a long title offers to wrap.
    const int w = std::min(int(std::ceil(doc_->idealWidth())), 480);
    return QSize(w, heightForWidth(w));
}

// The width may shrink to nothing, but the height is what the text needs at the current width, or
// at 300 before there is one.
QSize OnboardingTitleText::minimumSizeHint() const { return QSize(0, heightForWidth(width() > 0 ? width() : 300)); }

int OnboardingTitleText::heightForWidth(int width) const
{
    // Measured on a copy, since layouts ask about widths other than the current one and doc_ must
    // keep its wrapping for painting and hit testing. The height is rounded up so that the last
    // line is not cut: 50.2 becomes 51.
    std::unique_ptr<QTextDocument> copy(doc_->clone());
    copy->setTextWidth(width);
    return int(std::ceil(copy->size().height()));
}

void OnboardingTitleText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    doc_->setTextWidth(width());
}

void OnboardingTitleText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    doc_->documentLayout()->draw(&p, context);
}

void OnboardingTitleText::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(urlAt(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

// Only where the left button is released counts; the position of the press is not looked at.
void OnboardingTitleText::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        if (const auto url = urlAt(event->position()))
            platform::workspace::Workspace::shared().open(url->toString().toStdString());
    QWidget::mouseReleaseEvent(event);
}

void OnboardingTitleText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // compose() copies the font and colours into the document's formats, so neither change would
    // show without composing again. compose() sets neither on the widget, so this does not loop.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        compose();
}

}  // namespace quiven
