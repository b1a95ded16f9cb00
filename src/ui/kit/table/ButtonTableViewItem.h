// A row object of the declarative table that describes the button of its Button cells.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>

namespace quiven {

class ButtonTableViewItem {
public:
    virtual ~ButtonTableViewItem() = default;
    virtual std::optional<QString> buttonTitle() const = 0;
    virtual void setButtonTitle(std::optional<QString> title) = 0;
    virtual std::function<void()> buttonAction() const = 0;
    virtual void setButtonAction(std::function<void()> action) = 0;
    virtual std::optional<QString> buttonToolTip() const = 0;
    virtual void setButtonToolTip(std::optional<QString> toolTip) = 0;
    virtual bool showsWarning() const = 0;
    virtual void setShowsWarning(bool shows) = 0;
};

}  // namespace quiven
