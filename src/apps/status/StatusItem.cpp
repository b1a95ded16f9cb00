#include "apps/status/StatusItem.h"

#include "platform/bundle/Bundle.h"
#include "platform/statusnotifier/StatusNotifierItem.h"
#include "ui/kit/Image.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QColor>
#include <QtGui/QCursor>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QMenu>

namespace quiven::status {

namespace {

// The sides a tray picks from, in pixels.
constexpr int kTraySides[] = {16, 22, 24, 32, 48, 64};

}  // namespace

StatusItem::StatusItem(Kind kind, QObject* parent) : QObject(parent), kind_(kind)
{
    if (kind_ != Kind::tray)
        return;
    // Named as the program's bundle is, else as the process is.
    const std::string identifier = platform::bundle::main().identifier;
    const auto bundleName = platform::bundle::infoString("CFBundleName");
    const QString name = bundleName ? QString::fromStdString(*bundleName) : QCoreApplication::applicationName();
    tray_ = std::make_unique<platform::statusnotifier::StatusNotifierItem>(
        identifier.empty() ? QCoreApplication::applicationName() : QString::fromStdString(identifier));
    name_ = name;
    tray_->setTitle(name);
    tray_->setToolTip(name, QString());
    // Asked of the bus once, then told by the watch: nothing that redraws the icon asks again.
    hasButton_ = tray_->watcherPresent();
    if (!hasButton_)
        makeFallback();
    // A tray host that starts after us (a desktop still starting, a restarted panel) gives the
    // item its button; it is told so that it can finish what needs one.
    connect(tray_.get(), &platform::statusnotifier::StatusNotifierItem::watcherAppeared, this, [this] {
        // The watcher's host shows the item from now on: one icon, not two.
        fallback_.reset();
        const bool first = !hasButton_;
        hasButton_ = true;
        if (first)
            emit buttonAppeared();
    });
    connect(tray_.get(), &platform::statusnotifier::StatusNotifierItem::activated, this, &StatusItem::popUpMenu);
    connect(tray_.get(), &platform::statusnotifier::StatusNotifierItem::contextMenuRequested, this, &StatusItem::popUpMenu);
}

void StatusItem::makeFallback()
{
    fallback_ = std::make_unique<QSystemTrayIcon>();
    // A click opens the menu, as the watcher's hosts do; the context menu is the same one.
    connect(fallback_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            popUpMenu(QCursor::pos());
    });
    hasButton_ = QSystemTrayIcon::isSystemTrayAvailable();
    applyToolTip();
}

StatusItem::~StatusItem() = default;

bool StatusItem::hasButton() const { return kind_ == Kind::offscreen || hasButton_; }

void StatusItem::setVisible(bool visible)
{
    visible_ = visible;
    if (!tray_)
        return;
    if (visible)
        tray_->show();
    else
        tray_->hide();
    if (fallback_)
        fallback_->setVisible(visible);
}

void StatusItem::setImage(const QString& name)
{
    imageName_ = name;
    applyImage();
}

void StatusItem::setMenu(QMenu* menu)
{
    menu_ = menu;
    if (tray_)
        tray_->setMenu(menu);
    if (fallback_)
        fallback_->setContextMenu(menu);
}

void StatusItem::setToolTip(const QString& text)
{
    toolTip_ = text;
    applyToolTip();
}

void StatusItem::applyToolTip()
{
    if (tray_)
        tray_->setToolTip(name_, toolTip_);
    if (fallback_)
        fallback_->setToolTip(toolTip_.isEmpty() ? name_ : name_ + QLatin1Char('\n') + toolTip_);
}

QImage StatusItem::render(int side) const
{
    const auto image = kit::Image::named(imageName_);
    if (!image)
        return {};
    return image->render(QSize(side, side), QColor(Qt::white));
}

void StatusItem::applyImage()
{
    if (!tray_)
        return;
    QList<QImage> sizes;
    for (int side : kTraySides)
        if (QImage image = render(side); !image.isNull())
            sizes << image;
    tray_->setIcon(sizes);
    if (fallback_) {
        QIcon icon;
        for (const QImage& image : sizes)
            icon.addPixmap(QPixmap::fromImage(image));
        fallback_->setIcon(icon);
    }
}

void StatusItem::popUpMenu(const QPoint& at)
{
    if (menu_ && !menu_->isVisible())
        menu_->popup(at);
}

}  // namespace quiven::status
