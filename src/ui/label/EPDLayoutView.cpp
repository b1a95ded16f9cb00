/*
 * The constructor builds one of two arrangements, picture beside name or picture above name and
 * caption, and lays an outline widget over the result. The outline belongs to no layout, so it
 * takes no room and resizeEvent() has to keep it as large as the tile. Pointer events end in
 * setHovered(), which fades the outline in or out. Selection is fixed at construction and only
 * decides the outline's starting opacity and whether it may fade away.
 */
#include "ui/label/EPDLayoutView.h"

#include "foundation/L10n.h"
#include "ui/kit/Animator.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

namespace {

// The margin on each side of the content, within which the outline runs. For a standard tile it
// gives 4 + 130 + 4 = 138 points of width.
constexpr int inset = 4;
constexpr int standardRowWidth = 130;
constexpr QSize standardPicture(60, 36);
constexpr QSize featuredPicture(130, 75);

// The outline: a square-cornered purple rectangle one point wide along the tile's edge, drawn
// over the content; its opacity is what fades.
class Outline : public QWidget {
public:
    explicit Outline(QWidget* parent) : QWidget(parent)
    {
        // The outline covers the whole tile, so mouse events must pass through it to the widgets
        // beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(kit::accentPurple(), 1));
        p.setBrush(Qt::NoBrush);
        // A pen one point wide is centred on its path, so the path is moved in by half a point to
        // keep the stroke inside the widget. At a width of 138 it runs from 0.5 to 137.5 and
        // paints from 0 to 138.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// The picture stretched to exactly the size, its aspect ratio not kept.
QLabel* makePicture(const QImage& image, QSize size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(QPixmap::fromImage(image));
    label->setScaledContents(true);
    label->setFixedSize(size);
    return label;
}

QLabel* makeText(const QString& text, const QuivenFont& face, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(kit::font(face));
    // A layout name that happens to look like markup is shown literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

EPDLayoutView::EPDLayoutView(const QImage& image, const QString& layoutName, bool isSelected, Style style,
                             QWidget* parent)
    : QWidget(parent), layoutName_(layoutName), isSelected_(isSelected), style_(style)
{
    if (style == Style::standard) {
        auto* outer = new QHBoxLayout(this);
        outer->setContentsMargins(inset, inset, inset, inset);
        // The tile is held at the size its content asks for, so a container cannot stretch it.
        outer->setSizeConstraint(QLayout::SetFixedSize);
        auto* row = new QWidget(this);
        row->setFixedWidth(standardRowWidth);
        auto* items = new QHBoxLayout(row);
        items->setContentsMargins(0, 0, 0, 0);
        items->setSpacing(4);
        picture_ = makePicture(image, standardPicture, row);
        name_ = makeText(layoutName, QuivenFont::regular(15), row);
        name_->setWordWrap(true);
        // A word longer than the room beside the picture cannot wrap: its face gets smaller
        // until it fits, rather than being cut off.
        const int room = standardRowWidth - standardPicture.width() - items->spacing();
        // The room is 130 - 60 - 4 = 66 points. One face serves the whole name and only ever
        // shrinks, so the most demanding word decides its size. Shrinking goes in half points and
        // ends once the face is at 9 points or below, even if a word is still too wide.
        QFont face = name_->font();
        for (const QString& word : layoutName.split(' ', Qt::SkipEmptyParts))
            while (face.pointSizeF() > 9 && QFontMetrics(face).horizontalAdvance(word) > room)
                face.setPointSizeF(face.pointSizeF() - 0.5);
        name_->setFont(face);
        items->addWidget(picture_, 0, Qt::AlignVCenter);
        items->addWidget(name_, 1, Qt::AlignVCenter);
        outer->addWidget(row, 0, Qt::AlignLeft);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(inset, inset, inset, inset);
        column->setSpacing(6);
        column->setSizeConstraint(QLayout::SetFixedSize);
        picture_ = makePicture(image, featuredPicture, this);
        column->addWidget(picture_, 0, Qt::AlignLeft);
        auto* row = new QHBoxLayout;
        row->setSpacing(2);
        name_ = makeText(layoutName, QuivenFont::medium(15), this);
        caption_ = makeText(QString::fromStdString(L10n::text("EPD_LABEL_TITLE", "Label", "")), QuivenFont::regular(13),
                            this);
        // Both sit on one baseline: bottom-aligned, the smaller face raised by the difference of
        // the descents.
        const int lift = QFontMetrics(name_->font()).descent() - QFontMetrics(caption_->font()).descent();
        // With descents of 4 and 3, for example, the caption gets a bottom margin of 1. A negative
        // difference counts as 0, which leaves the caption at the bottom.
        caption_->setContentsMargins(0, 0, 0, std::max(0, lift));
        row->addWidget(name_, 0, Qt::AlignBottom);
        row->addWidget(caption_, 0, Qt::AlignBottom);
        row->addStretch(1);
        column->addLayout(row);
    }
    // Created last and raised, so that it lies above the picture and the texts. Its opacity is set
    // directly, without a fade, so a tile made as selected shows its outline at once.
    outline_ = new Outline(this);
    outline_->raise();
    Animator::setAlphaValue(outline_, isSelected_ ? 1 : 0);
}

void EPDLayoutView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void EPDLayoutView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void EPDLayoutView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout moves the outline, so without this it would not follow the tile's size.
    outline_->setGeometry(rect());
}

void EPDLayoutView::setHovered(bool hovered)
{
    // A repeated enter or leave starts no second fade.
    if (hovered == isHovered_)
        return;
    isHovered_ = hovered;
    // The fade follows the pointer only; a selected tile keeps its outline either way.
    const double alpha = isHovered_ || isSelected_ ? 1 : 0;
    Animator& animator = Animator::shared();
    // The block captures the local alpha by reference, so animate() must run it before returning.
    // For a selected tile the target is 1 on entering and on leaving alike.
    animator.animate(std::nullopt, MediaTimingFunction::easeInEaseOut, true,
                     [&] { animator.setAlphaValueAnimated(outline_, alpha); });
}

}  // namespace quiven
