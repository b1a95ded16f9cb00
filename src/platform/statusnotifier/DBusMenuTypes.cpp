/*
 * Converts the tray structures to and from their D-Bus form. Each pair of operators must stream
 * the same fields in the same order, because that order is the type's signature on the bus.
 * registerTypes() hands the operators to QtDBus, after which the structures can travel inside a
 * QVariant. MenuLayout is the recursive one: its children are nested through variants on both
 * ways.
 */
#include "platform/statusnotifier/DBusMenuTypes.h"

#include <QtCore/QtEndian>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusVariant>

#include <cstring>
#include <mutex>

namespace platform::statusnotifier {

IconPixmap IconPixmap::fromImage(const QImage& image)
{
    // Brings any source format to 32 bits a pixel with alpha not premultiplied; the size below and
    // the quint32 reads depend on it.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Four bytes a pixel without row padding: 16 by 16 gives 1024 bytes. A null image gives 0 by 0
    // and no bytes.
    IconPixmap pixmap{argb.width(), argb.height(), QByteArray(argb.width() * argb.height() * 4, '\0')};
    char* out = pixmap.bytes.data();
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // A pixel 0x80FF0000 goes out as the bytes 80 FF 00 00 on any machine.
            const quint32 pixel = qToBigEndian(line[x]);
            std::memcpy(out, &pixel, sizeof pixel);
            out += sizeof pixel;
        }
    }
    return pixmap;
}

void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<IconPixmap>();
        qDBusRegisterMetaType<IconPixmaps>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<MenuLayout>();
        qDBusRegisterMetaType<MenuItemProperties>();
        qDBusRegisterMetaType<MenuItemPropertiesList>();
    });
}

QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& pixmap)
{
    argument.beginStructure();
    // Width, height, bytes: the (iiay) of the items' icon properties.
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& tip)
{
    argument.beginStructure();
    // The order gives (sa(iiay)ss), the type declared for the ToolTip property.
    argument << tip.iconName << tip.icon << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.icon >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayout& layout)
{
    argument.beginStructure();
    argument << layout.id << layout.properties;
    // Each child goes in a variant: the layout's type cannot name itself.
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayout& child : layout.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayout& layout)
{
    argument.beginStructure();
    argument >> layout.id >> layout.properties;
    // The target may hold children from earlier use, and the loop only appends.
    layout.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        MenuLayout entry;
        // A received variant holds its structure still marshalled; extracting it calls this
        // operator again, one level down.
        qvariant_cast<QDBusArgument>(child.variant()) >> entry;
        layout.children << entry;
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

}  // namespace platform::statusnotifier
