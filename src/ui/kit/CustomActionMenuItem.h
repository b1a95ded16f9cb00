// A menu entry that runs its own handler, given the item that was chosen, and can show an image
// or an indentation. The item is its own target.
#pragma once

#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/Image.h"
#include "ui/kit/MenuItemIconType.h"

#include <functional>
#include <optional>

namespace quiven {

class CustomActionMenuItem : public ActionMenuItem {
public:
    using Handler = std::function<void(ActionMenuItem* sender)>;

    CustomActionMenuItem(const QString& title, std::optional<MenuItemIconType> icon, const QKeySequence& keyEquivalent,
                         Handler handler, QObject* parent = nullptr);

    // Runs the handler with the sender, if there is a handler.
    void performAction(ActionMenuItem* sender);

    // The item's image: none without an icon or when the icon's name names no image.
    const std::optional<kit::Image>& image() const { return image_; }

private:
    Handler handler_;
    std::optional<kit::Image> image_;
};

}  // namespace quiven
