/*
 * A menu entry that passes itself to a handler when triggered, so the handler can read the values
 * stored on it. Its icon choice is either an indentation level or a named image.
 */
#include "ui/kit/CustomActionMenuItem.h"

#include "ui/kit/MenuStyle.h"
#include "ui/kit/PlatformColor.h"

namespace quiven {

CustomActionMenuItem::CustomActionMenuItem(const QString& title, std::optional<MenuItemIconType> icon,
                                           const QKeySequence& keyEquivalent, Handler handler, QObject* parent)
    : ActionMenuItem(title, keyEquivalent, parent), handler_(std::move(handler))
{
    if (icon && icon->kind == MenuItemIconType::Kind::indented) {
        kit::setIndentationLevel(this, icon->level);
    } else if (icon) {
        image_ = kit::Image::named(icon->name);
        // As a template the image is drawn in the control text colour given below; an unknown name
        // leaves the entry without an icon.
        if (image_)
            image_->setTemplate(true);
    }
    setIcon(image_ ? image_->icon(kit::controlTextColor()) : QIcon());
    connect(this, &QAction::triggered, this, [this] { performAction(this); });
}

void CustomActionMenuItem::performAction(ActionMenuItem* sender)
{
    if (handler_)
        handler_(sender);
}

}  // namespace quiven
