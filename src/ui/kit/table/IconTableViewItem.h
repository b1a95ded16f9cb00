// A row object of the declarative table that names the system symbol of its Icon cells.
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

namespace quiven {

class IconTableViewItem {
public:
    virtual ~IconTableViewItem() = default;
    virtual std::optional<QString> iconName() const = 0;
    virtual void setIconName(std::optional<QString> name) = 0;
    virtual std::optional<QColor> iconColor() const = 0;
    virtual void setIconColor(std::optional<QColor> color) = 0;
};

}  // namespace quiven
