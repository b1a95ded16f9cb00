#include "apps/status/StatusItem.h"

#include "ui/kit/Image.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusServiceWatcher>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

namespace quiven::status {

StatusItem::StatusItem(Kind kind, QObject* parent) : QObject(parent), kind_(kind)
{
    if (kind_ != Kind::tray)
        return;
    tray_ = new QSystemTrayIcon(this);
    // A tray host that starts after us (a desktop still starting, a restarted panel) gives the
    // item its button; it is told so that it can finish what needs one.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        hostWatcher_ = new QDBusServiceWatcher(QString::fromLatin1(trayHostService), bus,
                                               QDBusServiceWatcher::WatchForRegistration, this);
        connect(hostWatcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
            hasButton_ = true;
            apply();
            emit buttonAppeared();
        });
    }
}

StatusItem::~StatusItem() = default;

bool StatusItem::hasButton() const
{
    if (kind_ == Kind::offscreen)
        return true;
    if (hasButton_)
        return *hasButton_;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        hasButton_ = true;
    } else {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        hasButton_ = bus.isConnected() && bus.interface() &&
                     bus.interface()->isServiceRegistered(QString::fromLatin1(trayHostService)).value();
    }
    return *hasButton_;
}

void StatusItem::setVisible(bool visible)
{
    visible_ = visible;
    apply();
}

void StatusItem::setImage(const QString& name)
{
    imageName_ = name;
    apply();
}

void StatusItem::setMenu(QMenu* menu)
{
    menu_ = menu;
    if (tray_)
        tray_->setContextMenu(menu);
}

QImage StatusItem::render(int side) const
{
    const auto image = kit::Image::named(imageName_);
    if (!image)
        return {};
    return image->render(QSize(side, side), QColor(Qt::white));
}

void StatusItem::apply()
{
    if (!tray_)
        return;
    if (const auto image = kit::Image::named(imageName_))
        tray_->setIcon(image->icon(QColor(Qt::white)));
    tray_->setVisible(visible_);
}

}  // namespace quiven::status
