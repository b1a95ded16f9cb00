// The overlay widget of a logo, code or bar element. For now it is the plain element widget;
// its editor comes with the logo element editor.
#pragma once

#include "ui/label/ElementWidget.h"

namespace quiven {

class ImageWidget : public ElementWidget {
public:
    using ElementWidget::ElementWidget;
};

}  // namespace quiven
