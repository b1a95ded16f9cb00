// The structures the tray protocols send over D-Bus: an icon's pixmap (width, height, ARGB32
// bytes in network order), a tooltip, a menu layout (an entry, its properties and its children,
// each child in a variant) and an entry's properties by id. registerTypes() makes them known to
// QtDBus once; every user calls it before it marshals one.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusArgument>
#include <QtGui/QImage>

namespace platform::statusnotifier {

struct IconPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;

    // The picture as the protocol carries it: each pixel's alpha, red, green and blue in that
    // order, whatever the machine's byte order.
    static IconPixmap fromImage(const QImage& image);
};
using IconPixmaps = QList<IconPixmap>;

struct ToolTip {
    QString iconName;
    IconPixmaps icon;
    QString title;
    QString text;
};

struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};

struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

void registerTypes();

QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayout& layout);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayout& layout);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item);

}  // namespace platform::statusnotifier

Q_DECLARE_METATYPE(platform::statusnotifier::IconPixmap)
Q_DECLARE_METATYPE(platform::statusnotifier::ToolTip)
Q_DECLARE_METATYPE(platform::statusnotifier::MenuLayout)
Q_DECLARE_METATYPE(platform::statusnotifier::MenuItemProperties)
