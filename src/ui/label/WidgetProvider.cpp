/*
 * Maps an element's kind to a widget class and builds the widget with the given parent and this
 * provider. Kinds without an editor of their own leave the switch and share the hidden fallback at
 * the end.
 */
#include "ui/label/WidgetProvider.h"

#include "ui/label/ImageWidget.h"
#include "ui/label/TextWidget.h"

namespace quiven {

std::shared_ptr<ElementWidget> WidgetProvider::makeWidget(EPDWidgetKind kind, const std::string& name,
                                                          const EPDJSONValue& element, Widget& parent)
{
    // Throws std::bad_weak_ptr when no shared_ptr holds the provider.
    auto self = shared_from_this();
    switch (kind) {
    case EPDWidgetKind::wText:
    case EPDWidgetKind::wTime:
    case EPDWidgetKind::wRing:
        return std::make_shared<TextWidget>(name, element, kind, parent, self);
    case EPDWidgetKind::wLogo:
    case EPDWidgetKind::wCode:
    case EPDWidgetKind::wHBar:
        return std::make_shared<ImageWidget>(name, element, kind, parent, self);
    case EPDWidgetKind::wIcon:
    case EPDWidgetKind::wDecl:
    case EPDWidgetKind::wNull:
        break;
    }
    auto widget = std::make_shared<ElementWidget>(name, element, kind, parent, self);
    // Hiding also makes the base isSelectable() false, so a click gives such an element no tint.
    widget->setVisible(false);
    return widget;
}

}  // namespace quiven
