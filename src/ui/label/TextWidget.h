// The overlay widget of a text, time or ring element. For now it is the plain element widget;
// its editor comes with the text element editor.
#pragma once

#include "ui/label/ElementWidget.h"

namespace quiven {

class TextWidget : public ElementWidget {
public:
    using ElementWidget::ElementWidget;
};

}  // namespace quiven
