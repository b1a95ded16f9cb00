// The factory of one overlay tree's element widgets: it picks the widget class for the
// element's kind. Shared by every widget of the tree; it keeps no state.
#pragma once

#include "label/service/EPDJSONValue.h"
#include "label/service/EPDWidgetKind.h"

#include <memory>
#include <string>

namespace quiven {

class ElementWidget;
class Widget;

class WidgetProvider : public std::enable_shared_from_this<WidgetProvider> {
public:
    // Text, time and ring elements get a text widget; logo, code and bar elements an image
    // widget; icons, declarations and empty elements a plain element widget that is hidden.
    // The widget knows this provider and its parent but is not yet added to the parent, and its
    // frame is empty. The provider must be held by a std::shared_ptr.
    std::shared_ptr<ElementWidget> makeWidget(EPDWidgetKind kind, const std::string& name, const EPDJSONValue& element,
                                              Widget& parent);
};

}  // namespace quiven
