/*
 * Draws a push button in bordered and borderless looks. configure() picks the look by the config's
 * type and records it in the flat flag, image, image position and tint, which sizeHint() and the
 * painting read later. Bordered buttons leave both to the base class; borderless ones are measured
 * and painted here. The two-line looks hand text and symbol to child widgets and clear the
 * button's own, so the borderless painting has nothing to draw beneath them. Whether a child is in
 * use is told by its parent alone.
 */
#include "ui/kit/QuivenButton.h"

#include "ui/kit/FocusMark.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtGui/QPen>

#include <cmath>

namespace quiven {

namespace {

constexpr double kLabelPointSize = 12.0;
constexpr int kSymbolSide = 16;
constexpr int kImageTitleGap = 4;

// Joins several lambdas into one callable for std::visit; a config type that no lambda accepts
// fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

QuivenButton::QuivenButton(QWidget* parent)
    : QPushButton(parent), textField_(std::make_unique<kit::TextField>()), imageView_(std::make_unique<kit::ImageView>())
{
    // The closure is looked up at the click, so setButtonAction() takes effect without
    // reconnecting, and an empty one is skipped.
    connect(this, &QPushButton::clicked, this, [this] {
        if (buttonAction_)
            buttonAction_();
    });
}

// The label field and symbol view are destroyed here, before the widget base lets go of its
// children, whether or not they are in the button at the moment.
QuivenButton::~QuivenButton() = default;

void QuivenButton::configure(const ButtonConfig& config)
{
    std::visit(Overloaded{
                   [this](const ButtonConfig::notBorderedWithMultilineOnly& c) { applyMultilineLabel(c.multilineText, c.tint); },
                   [this](const ButtonConfig::notBorderedWithImage& c) {
                       setBorderless();
                       tint_ = c.tint.qColor();
                       if (c.multiline) {
                           applySymbolWithMultilineLabel(c);
                           isMultiline_ = true;
                       } else {
                           applySymbolBeforeTitle(c);
                       }
                   },
                   [this](const ButtonConfig::notBorderedWithSystemImageOnly& c) { applySystemImageOnly(c); },
                   [this](const ButtonConfig::notBorderedWithImageOnly& c) { applyImageOnly(c); },
                   [this](const ButtonConfig::basicBordered&) { applyBasicBordered(); },
               },
               config.value);
    // The looks differ in size hint, so the layout has to ask again.
    updateGeometry();
    update();
}

void QuivenButton::setBorderless()
{
    setFlat(true);
    bezelStyle_ = BezelStyle::shadowlessSquare;
}

void QuivenButton::prepareLabel(const QString& text, const QColor& color)
{
    textField_->setText(text);
    textField_->setTextColor(color);
    textField_->setMaximumNumberOfLines(2);
    textField_->setFont(kit::font(QuivenFont::regular(kLabelPointSize)));
    textField_->setAlignment(Qt::AlignHCenter);
    // Clicks go to the button underneath.
    textField_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QuivenButton::applyMultilineLabel(const QString& text, const QColor& color)
{
    prepareLabel(text, color);
    setText(QString());
    image_.reset();
    textField_->setParent(this);
    textField_->show();
    placeSubviews();
}

void QuivenButton::applySymbolWithMultilineLabel(const ButtonConfig::notBorderedWithImage& c)
{
    // Without a text in the config the button's own title is used, which must be read before
    // setText() empties it.
    prepareLabel(c.multilineText.value_or(text()), c.tint.qColor());
    setText(QString());
    imageView_->setImage(kit::Image::systemSymbol(c.systemSymbolName));
    imageView_->setContentTintColor(c.tint.qColor());
    imageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An image kept from an earlier look could be painted under the symbol view.
    image_.reset();
    imageView_->setParent(this);
    imageView_->show();
    textField_->setParent(this);
    textField_->show();
    placeSubviews();
}

void QuivenButton::applySymbolBeforeTitle(const ButtonConfig::notBorderedWithImage& c)
{
    imagePosition_ = ImagePosition::imageLeading;
    image_ = kit::Image::systemSymbol(c.systemSymbolName);
    isMultiline_ = false;
    removeSubviews();
}

void QuivenButton::applySystemImageOnly(const ButtonConfig::notBorderedWithSystemImageOnly& c)
{
    setBorderless();
    imagePosition_ = ImagePosition::imageOnly;
    image_ = kit::Image::systemSymbol(c.systemSymbolName);
    if (image_ && c.symbolConfig)
        image_ = image_->withSymbolConfiguration(*c.symbolConfig);
    tint_ = c.tint.qColor();
    removeSubviews();
}

void QuivenButton::applyImageOnly(const ButtonConfig::notBorderedWithImageOnly& c)
{
    setBorderless();
    imagePosition_ = ImagePosition::imageOnly;
    image_ = kit::Image::named(c.imageName);
    // The image takes the button's size at this moment; a later resize changes the bounds it is
    // painted in, but not this size, which sizeHint() reads.
    if (image_)
        image_->setSize(QSizeF(size()));
    tint_ = c.tint.qColor();
    removeSubviews();
}

void QuivenButton::applyBasicBordered()
{
    setFlat(false);
    bezelStyle_ = BezelStyle::rounded;
    imagePosition_ = ImagePosition::noImage;
    image_.reset();
    removeSubviews();
}

// Without a parent the two widgets belong to the unique pointers alone, and a later configure()
// can put them back. placeSubviews() and sizeHint() take the missing parent to mean that they are
// out.
void QuivenButton::removeSubviews()
{
    for (QWidget* view : {static_cast<QWidget*>(textField_.get()), static_cast<QWidget*>(imageView_.get())}) {
        view->hide();
        view->setParent(nullptr);
    }
}

// The symbol sits one point down at the left and the text takes the rest: a 100 by 30 button gives
// the text 84 by 30 at x 16. In a button narrower than the symbol the text gets width 0, not a
// negative one.
void QuivenButton::placeSubviews()
{
    const bool withSymbol = imageView_->parentWidget() == this;
    if (withSymbol)
        imageView_->setGeometry(0, 1, kSymbolSide, kSymbolSide);
    if (textField_->parentWidget() == this) {
        const int left = withSymbol ? kSymbolSide : 0;
        textField_->setGeometry(left, 0, std::max(0, width() - left), height());
    }
}

void QuivenButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    placeSubviews();
}

QColor QuivenButton::titleColor() const { return tint_.value_or(kit::controlTextColor()); }

QSize QuivenButton::sizeHint() const
{
    if (isBordered())
        return QPushButton::sizeHint();
    const QFontMetrics metrics(font());
    if (textField_->parentWidget() == this) {
        // A 50 by 12 label beside the symbol gives 66 by 17, the 17 being the symbol's 16 plus its
        // offset of 1.
        const int symbol = imageView_->parentWidget() == this ? kSymbolSide : 0;
        const QSize label = textField_->sizeHint();
        return QSize(symbol + label.width(), std::max(label.height(), symbol + 1));
    }
    const QSizeF imageSize = image_ && imagePosition_ != ImagePosition::noImage ? image_->size() : QSizeF();
    int w = int(std::ceil(imageSize.width()));
    // The gap counts only after an image: 16 wide with a 40 wide title is 16 + 4 + 40, and the
    // margin of 4 makes 64.
    if (imagePosition_ != ImagePosition::imageOnly && !text().isEmpty())
        w += (w > 0 ? kImageTitleGap : 0) + metrics.horizontalAdvance(text());
    const int h = std::max(int(std::ceil(imageSize.height())), metrics.height());
    return QSize(w + 4, h + 4);
}

void QuivenButton::focusInEvent(QFocusEvent* event)
{
    // A click gives focus too; only a move by the keyboard is marked, as the platform does.
    keyboardFocus_ = kit::isKeyboardFocusMove(event->reason());
    QPushButton::focusInEvent(event);
}

void QuivenButton::focusOutEvent(QFocusEvent* event)
{
    keyboardFocus_ = false;
    QPushButton::focusOutEvent(event);
}

void QuivenButton::paintEvent(QPaintEvent* event)
{
    if (isBordered()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBorderless(painter);
    // The borderless looks have no frame for the style to mark: the focus gets a ring of the
    // accent colour of its own.
    if (showsFocusRing())
        kit::paintFocusRing(painter, QRectF(rect()), palette());
}

void QuivenButton::paintBorderless(QPainter& painter)
{
    // Set before anything is drawn, so that image and title dim together while the button is
    // pressed.
    if (isDown())
        painter.setOpacity(0.6);
    const QColor color = titleColor();
    const QRectF bounds = QRectF(rect());
    // An image on its own gets the whole button, and a title is not painted even if one is set.
    if (image_ && imagePosition_ == ImagePosition::imageOnly) {
        image_->draw(painter, bounds, color);
        return;
    }
    const bool withImage = image_ && imagePosition_ == ImagePosition::imageLeading;
    const QFontMetrics metrics(font());
    const double imageWidth = withImage ? std::min(image_->size().width(), bounds.width()) : 0.0;
    const double gap = withImage && !text().isEmpty() ? kImageTitleGap : 0.0;
    // Width left for the title, at least 0. In a button 100 wide, a 16 wide image and the gap
    // leave 80; a title of 50 then makes a total of 70, so the image starts at x 15 and the title
    // at 35.
    const double room = std::max(0.0, bounds.width() - imageWidth - gap);
    const QString title = metrics.elidedText(text(), Qt::ElideRight, int(room));
    // Measured after the cut, so a shortened title is centred by the width it really takes.
    const double total = imageWidth + gap + metrics.horizontalAdvance(title);
    double x = bounds.left() + std::max(0.0, (bounds.width() - total) / 2);
    if (withImage) {
        const double imageHeight = std::min(image_->size().height(), bounds.height());
        image_->draw(painter, QRectF(x, bounds.center().y() - imageHeight / 2, imageWidth, imageHeight), color);
        x += imageWidth + gap;
    }
    painter.setPen(color);
    painter.drawText(QRectF(x, bounds.top(), bounds.right() - x, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
}

}  // namespace quiven
