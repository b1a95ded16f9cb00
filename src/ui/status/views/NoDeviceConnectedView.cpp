/*
 * Lays out a heading above one or two picture columns, by hand rather than with a layout of its
 * own. Nothing is made in the constructor: build() makes the child widgets once, on the first
 * sizeHint() or show event, whichever comes first, and from then on the public fields have no
 * effect. sizeHint() and place() do the same sums over the columns' fixed widths and wrapped
 * heights, so a change to the spacing in one must be made in the other.
 */
#include "ui/status/views/NoDeviceConnectedView.h"

#include "foundation/L10n.h"
#include "ui/status/views/PlainLabel.h"
#include "foundation/gui/QuivenFont.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/TextField.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace quiven {

namespace {

const QColor kPrimary(255, 255, 255, 217);
const QColor kSecondary(255, 255, 255, 140);
constexpr int kMaxColumnWidth = 320;

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    // Wrapping makes the label's height depend on its width; columnHeight() and the heading's
    // heightForWidth() rely on that.
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// One model's column: heading, picture 200 pt high and as wide as its aspect ratio makes it,
// hint; the hint wraps within the column, cut after `lines` lines when it is more than 0.
QWidget* column(const QString& title, const QString& imageName, const QString& subtitle, int lines, QWidget* parent)
{
    auto* col = new QWidget(parent);
    auto* layout = new QVBoxLayout(col);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto image = kit::Image::named(imageName);
    // A missing image, or one of no height, gets a square 200 wide; the test below also keeps the
    // division from dividing by zero.
    int imageWidth = NoDeviceConnectedView::kImageHeight;
    // An image of 300 by 400 becomes 200 * 300 / 400 = 150 wide.
    if (image && image->size().height() > 0)
        imageWidth = int(NoDeviceConnectedView::kImageHeight * image->size().width() / image->size().height());
    // As wide as the picture or the hint's longest line, whichever is wider, up to 320 pt; a
    // longer hint wraps.
    const QFontMetrics hintMetrics(kit::font(QuivenFont::regular(14)));
    int hintWidth = 0;
    // Measured line by line, since a text may hold its own line breaks; the 4 added leaves a
    // little room beside the measured text.
    for (const QString& line : subtitle.split(QLatin1Char('\n')))
        hintWidth = std::max(hintWidth, hintMetrics.horizontalAdvance(line) + 4);
    // With a picture 150 wide, a hint of 260 gives 260 and one of 400 gives 320. A picture 350
    // wide raises the upper bound to 350 as well, since std::clamp needs a lower bound no greater
    // than the upper one.
    const int width = std::clamp(hintWidth, imageWidth, std::max(imageWidth, kMaxColumnWidth));
    // Fixed at once, because sizeHint() and place() read the column's width before any layout has
    // run.
    col->setFixedWidth(width);
    auto* heading = label(title, kit::font(QuivenFont::bold(16)), kPrimary, col);
    heading->setObjectName(QStringLiteral("heading"));
    layout->addWidget(heading);
    auto* picture = new kit::ImageView(col);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setImage(image);
    picture->setFixedSize(imageWidth, NoDeviceConnectedView::kImageHeight);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    // A limit needs the text field, which can cap its lines; without one a wrapping label grows as
    // tall as its text.
    if (lines > 0) {
        auto* hint = new kit::TextField(col);
        hint->setFont(kit::font(QuivenFont::regular(14)));
        hint->setTextColor(kSecondary);
        hint->setAlignment(Qt::AlignHCenter);
        hint->setMaximumNumberOfLines(lines);
        // Font, limit and text are all set before displayedLines() is asked, as the count depends
        // on them. At least one line is reserved, even for an empty hint.
        hint->setText(subtitle);
        hint->setObjectName(QStringLiteral("hint"));
        // As high as the lines it shows, so that a one-line hint sits under the picture.
        const auto lines = std::max<qsizetype>(1, hint->displayedLines(width).size());
        hint->setFixedSize(width, int(QFontMetrics(hint->font()).lineSpacing() * lines));
        layout->addWidget(hint);
    } else {
        auto* hint = label(subtitle, kit::font(QuivenFont::regular(14)), kSecondary, col);
        hint->setObjectName(QStringLiteral("hint"));
        layout->addWidget(hint);
    }
    return col;
}

// A column's height at its fixed width, its hint wrapped.
int columnHeight(const QWidget* col) { return col->heightForWidth(col->width()); }

}  // namespace

NoDeviceConnectedView::NoDeviceConnectedView(Content content, QWidget* parent)
    : QWidget(parent),
      content(content),
      title(QString::fromStdString(L10n::text("USAGE_NO_DEVICE", "No device detected", ""))),
      dorvexTitle(QString::fromStdString(L10n::text("NO_DEVICE_CONNECTED_DORVEX_TITLE", "Dorvex", ""))),
      dorvexImageName(QStringLiteral("connectDorvex")),
      dorvexSubtitle(QString::fromStdString(L10n::text("NO_DEVICE_CONNECTED_DORVEX_SUBTITLE", "Connect using Thunderbolt,\n and attach power supply", ""))),
      tessukTitle(QString::fromStdString(L10n::text("NO_DEVICE_CONNECTED_TESSUK_TITLE", "Tessuk", ""))),
      tessukImageName(QStringLiteral("connectTessuk")),
      tessukSubtitle(QString::fromStdString(L10n::text("NO_DEVICE_CONNECTED_TESSUK_SUBTITLE", "Connect using Thunderbolt or USB-C", "")))
{
}

void NoDeviceConnectedView::build()
{
    if (built_)
        return;
    // Set before place() runs at the end, which returns at once while this is false.
    built_ = true;
    auto* heading = label(title, kit::font(QuivenFont::medium(20)), kPrimary, this);
    heading->setContentsMargins(8, 0, 8, 0);
    heading->setObjectName(QStringLiteral("title"));
    heading_ = heading;
    // With tessukOnly the pointer stays null, and that, not `content`, is what sizeHint() and
    // place() test afterwards.
    if (content == Content::allDevices)
        dorvexColumn_ = column(dorvexTitle, dorvexImageName, dorvexSubtitle, 0, this);
    tessukColumn_ = column(tessukTitle, tessukImageName, tessukSubtitle, 2, this);
    // Made while the view may already be on screen, where new children start hidden.
    for (QWidget* w : {heading_, dorvexColumn_, tessukColumn_})
        if (w)
            w->show();
    place();
}

QSize NoDeviceConnectedView::sizeHint() const
{
    // The size comes from the real child widgets, so asking for it may have to make them first.
    // Fields must therefore be set before the first size query, not just before the first showing.
    auto* self = const_cast<NoDeviceConnectedView*>(this);
    self->build();
    int columnsWidth = tessukColumn_->width();
    int columnsHeight = columnHeight(tessukColumn_);
    if (dorvexColumn_) {
        columnsWidth += kColumnSpacing + dorvexColumn_->width();
        columnsHeight = std::max(columnsHeight, columnHeight(dorvexColumn_));
    }
    // Columns of 200 and 260 give 200 + 125 + 260 = 585, unless the heading is wider.
    const int width = std::max(columnsWidth, heading_->sizeHint().width());
    const int height = heading_->heightForWidth(width) + kSpacing + columnsHeight + kBottomSpace;
    return {width, height};
}

void NoDeviceConnectedView::showEvent(QShowEvent* event)
{
    // Does nothing if sizeHint() has already built the children.
    build();
    QWidget::showEvent(event);
}

void NoDeviceConnectedView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize before build() is harmless to miss, since build() ends by placing everything at the
    // current size.
    place();
}

// From the bottom up: 100 pt of space, the columns (top-aligned, centred as a row), 24 pt, the
// heading; whatever height is left stays empty above.
void NoDeviceConnectedView::place()
{
    if (!built_)
        return;
    int columnsHeight = columnHeight(tessukColumn_);
    int columnsWidth = tessukColumn_->width();
    if (dorvexColumn_) {
        columnsHeight = std::max(columnsHeight, columnHeight(dorvexColumn_));
        columnsWidth += kColumnSpacing + dorvexColumn_->width();
    }
    // In a view 500 high with columns 260 high, top is 500 - 100 - 260 = 140. A view too low for
    // its content pushes the heading off the upper edge first.
    const int top = height() - kBottomSpace - columnsHeight;
    // In a view 800 wide, columns of 200 and 260 start at (800 - 585) / 2 = 107 and 107 + 200 +
    // 125 = 432.
    int x = (width() - columnsWidth) / 2;
    if (dorvexColumn_) {
        dorvexColumn_->setGeometry(x, top, dorvexColumn_->width(), columnHeight(dorvexColumn_));
        x += dorvexColumn_->width() + kColumnSpacing;
    }
    tessukColumn_->setGeometry(x, top, tessukColumn_->width(), columnHeight(tessukColumn_));
    // The heading takes the view's full width; if it wraps, it grows upwards and the columns stay
    // put.
    const int headingHeight = heading_->heightForWidth(width());
    heading_->setGeometry(0, top - kSpacing - headingHeight, width(), headingHeight);
}

}  // namespace quiven
