// One row of the device list: one object per attached device, rebuilt with the list. Its texts
// and icon are properties that the list's columns read by name ("skuName", "name", "fguid",
// "firmware", "iconName", "iconColor"); the registration status is reachable only through its
// typed member. Main thread, like the table that shows it.
#pragma once

#include "account/RegistrationStatus.h"
#include "ui/kit/table/IconTableViewItem.h"
#include "ui/kit/table/TableViewItem.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

namespace quiven {

class DeviceItem : public TableViewItem, public IconTableViewItem {
    Q_OBJECT
    Q_PROPERTY(QString skuName MEMBER skuName)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString fguid MEMBER fguid)
    Q_PROPERTY(QString firmware MEMBER firmware)
    // A null text and an invalid colour stand for none.
    Q_PROPERTY(QString iconName READ iconNameValue WRITE setIconNameValue)
    Q_PROPERTY(QColor iconColor READ iconColorValue WRITE setIconColorValue)

public:
    // Without a product text the item reads "No SKU Found"; an empty one stays empty. The fault
    // flag tints the icon Peru, otherwise it is Olive.
    DeviceItem(std::optional<QString> iconName, bool hasFault, std::optional<QString> skuName, QString name, QString fguid,
               QString firmware, RegistrationStatus registrationStatus);

    QString skuName;
    QString name;
    QString fguid;
    QString firmware;
    RegistrationStatus registrationStatus;

    std::optional<QString> iconName() const override { return iconName_; }
    void setIconName(std::optional<QString> name) override { iconName_ = std::move(name); }
    std::optional<QColor> iconColor() const override { return iconColor_; }
    void setIconColor(std::optional<QColor> color) override { iconColor_ = color; }

private:
    QString iconNameValue() const { return iconName_.value_or(QString()); }
    void setIconNameValue(const QString& name) { iconName_ = name.isNull() ? std::nullopt : std::optional(name); }
    QColor iconColorValue() const { return iconColor_.value_or(QColor()); }
    void setIconColorValue(const QColor& color) { iconColor_ = color.isValid() ? std::optional(color) : std::nullopt; }

    std::optional<QString> iconName_;
    std::optional<QColor> iconColor_;
};

}  // namespace quiven
