/*
 * Shows the device picture with toggle buttons over it and keeps at most one enabled button on.
 * setButtons comes first: it replaces the buttons and places them by frames computed from the same
 * configs, and the fault and enabled states are then set on the new buttons by type and index.
 * Mouse clicks arrive in buttonPressed and outside selections in selectButton; both settle which
 * button is on and then tell the delegate. A picture change can fade if addFadeTransition was
 * called before setImage.
 */
#include "ui/status/views/DeviceImageView.h"

#include "foundation/host/AppLog.h"
#include "ui/kit/Animator.h"
#include "ui/kit/ImageView.h"

#include <QtGui/QPainter>

#include <cmath>

namespace quiven {

namespace {

std::optional<kit::Image> buttonImage(const std::string& name)
{
    auto image = kit::Image::named(QString::fromStdString(name));
    if (!image)
        appLog().error("device picture: no button image " + name);
    return image;
}

}  // namespace

ButtonImages::ButtonImages(DeviceButtonStyle style)
{
    const ButtonImageNames names = buttonImageNames(style);
    normal = buttonImage(names.normal);
    selected = buttonImage(names.selected);
    fault = buttonImage(names.fault);
    selectedFault = buttonImage(names.selectedFault);
}

DeviceViewButton::DeviceViewButton(picture::ButtonConfig config, QWidget* parent) : QAbstractButton(parent), config(config)
{
    // setupButton is virtual, but called from the constructor it runs this class's version even
    // for a subclass.
    setupButton();
}

void DeviceViewButton::setupButton()
{
    const ButtonImages images(config.style);
    image_ = images.normal;
    alternateImage_ = images.selected;
    setCheckable(true);
    setChecked(false);
    setFocusPolicy(Qt::NoFocus);
    // The button ignores clicks and is drawn dimmed until the picture's setEnabled turns it on.
    QAbstractButton::setEnabled(false);
}

void DeviceViewButton::setImage(std::optional<kit::Image> image)
{
    image_ = std::move(image);
    update();
}

void DeviceViewButton::setAlternateImage(std::optional<kit::Image> image)
{
    alternateImage_ = std::move(image);
    update();
}

// The image scaled proportionally into the button; a disabled button is drawn dimmed.
void DeviceViewButton::paintEvent(QPaintEvent*)
{
    // Without an image nothing is painted, yet the button keeps its area and, when enabled, its
    // clicks.
    const auto& shown = shownImage();
    if (!shown)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled())
        painter.setOpacity(0.45);
    shown->draw(painter, QRectF(rect()), palette().color(QPalette::ButtonText));
}

DeviceImageView::DeviceImageView(QWidget* parent) : QWidget(parent), backgroundImageView_(new kit::ImageView(this)) { setupViews(); }

void DeviceImageView::setupViews()
{
    backgroundImageView_->setGeometry(rect());
    backgroundImageView_->show();
}

void DeviceImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The picture and a running fade follow the new size; the buttons stay where setButtons placed
    // them.
    backgroundImageView_->setGeometry(rect());
    if (fading_)
        fading_->setGeometry(rect());
}

// Only remembers the request. A second call before the next setImage replaces the first.
void DeviceImageView::addFadeTransition(const QString& key, double seconds) { pendingTransition_ = std::make_pair(key, seconds); }

void DeviceImageView::setImage(std::optional<kit::Image> image)
{
    if (pendingTransition_) {
        // The key and duration are copied out here, so they outlive the reset on the next line.
        // The reset makes the fade apply to one picture change only.
        const auto [key, seconds] = *pendingTransition_;
        pendingTransition_.reset();
        // The old picture lies over the new one, under the buttons, and fades out.
        auto* old = new kit::ImageView(this);
        // Has to happen before the new picture is set at the end, as the outgoing one is read from
        // the background view.
        old->setImage(backgroundImageView_->image());
        old->setGeometry(rect());
        old->stackUnder(backgroundImageView_);
        old->raise();
        // Raising the old picture put it above the buttons too, so they are raised again to stay
        // visible during the fade.
        for (DeviceViewButton* b : buttons_)
            b->raise();
        old->show();
        // This pointer clears itself once the fade's view is deleted, which is what makes
        // runningTransition return an empty key again.
        fading_ = old;
        runningKey_ = key;
        // If this widget is destroyed during the fade, its child view goes with it; the guard is
        // then null and the end of the fade does nothing.
        QPointer<kit::ImageView> guard(old);
        Animator::shared().fade(old, true, seconds, [guard] {
            if (guard)
                guard->deleteLater();
        });
    }
    backgroundImageView_->setImage(std::move(image));
}

DeviceViewButton* DeviceImageView::makeButton(const picture::ButtonConfig& config)
{
    auto* b = new DeviceViewButton(config, this);
    // Qt toggles a checkable button before it emits clicked, so buttonPressed already sees the new
    // state.
    QObject::connect(b, &QAbstractButton::clicked, this, [this, b] { buttonPressed(*b); });
    return b;
}

void DeviceImageView::setButtons(const std::vector<picture::ButtonConfig>& configs)
{
    for (DeviceViewButton* b : buttons_)
        delete b;
    buttons_.clear();
    // Frames and buttons are paired by index, so both have to follow the order of configs. The new
    // buttons start disabled, off and without fault, whatever the old ones showed.
    frames_ = layoutButtons(configs);
    for (const auto& config : configs) {
        DeviceViewButton* b = makeButton(config);
        b->show();
        buttons_.push_back(b);
    }
    placeButtons();
}

void DeviceImageView::placeButtons()
{
    // Stops at the shorter list, so a button without a frame is not placed.
    for (size_t i = 0; i < buttons_.size() && i < frames_.size(); ++i) {
        const picture::Frame& f = frames_[i];
        buttons_[i]->setGeometry(int(std::lround(f.x)), int(std::lround(f.y)), int(std::lround(f.width)), int(std::lround(f.height)));
        buttons_[i]->raise();
    }
}

void DeviceImageView::buttonPressed(DeviceViewButton& pressed)
{
    // Clicking A while B is on turns A on and B off. Clicking A again has already turned A off, so
    // no button stays on. setChecked does not emit clicked, so the loop causes no further presses.
    const bool state = pressed.isChecked();
    for (DeviceViewButton* b : buttons_)
        b->setChecked(b == &pressed ? state : false);
    if (delegate)
        delegate->deviceImageViewButtonPressed(*this, pressed);
}

DeviceViewButton* DeviceImageView::button(DeviceViewButtonType type, int index) const
{
    // Tags count from 1 and indices from 0: index 2 finds the button with tag 3.
    for (DeviceViewButton* b : buttons_)
        if (b->config.type == type && b->config.tag - 1 == index)
            return b;
    return nullptr;
}

void DeviceImageView::selectButton(DeviceViewButtonType type, int index)
{
    DeviceViewButton* found = button(type, index);
    if (!found)
        return;
    // Selecting the same component twice turns it off again. A disabled button always ends off,
    // and the delegate is still told.
    found->setChecked(found->isEnabled() ? !found->isChecked() : false);
    // Unlike a click, this leaves other disabled buttons in the state they had.
    for (DeviceViewButton* b : buttons_)
        if (b != found && b->isEnabled())
            b->setChecked(false);
    if (delegate)
        delegate->deviceImageViewButtonPressed(*this, *found);
}

void DeviceImageView::setFault(DeviceViewButtonType type, int index, bool fault)
{
    DeviceViewButton* b = button(type, index);
    if (!b)
        return;
    const ButtonImages images(b->config.style);
    // Both images are replaced, so the fault shows whether the button is on or off, and the on
    // state itself is untouched.
    b->setImage(fault ? images.fault : images.normal);
    b->setAlternateImage(fault ? images.selectedFault : images.selected);
}

void DeviceImageView::setEnabled(DeviceViewButtonType type, bool enabled)
{
    // Disabling does not switch a button off: one that was on keeps its alternate image, drawn
    // dimmed.
    for (DeviceViewButton* b : buttons_)
        if (b->config.type == type)
            b->setEnabled(enabled);
}

void DeviceImageView::setEnabled(DeviceViewButtonType type, int index, bool enabled)
{
    if (DeviceViewButton* b = button(type, index))
        b->setEnabled(enabled);
}

}  // namespace quiven
