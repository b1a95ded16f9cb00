#include "ui/kit/table/ColorPanel.h"

#include "ui/kit/table/ColorDialogPanel.h"
#include "ui/kit/table/ColorTableCell.h"

namespace quiven {

ColorPanel& ColorPanel::shared()
{
    // Never freed: the dialog must not outlive the application object at exit.
    static auto* panel = new ColorDialogPanel;
    return *panel;
}

void ColorPanel::setTarget(ColorTableCell* cell) { target_ = cell; }

ColorTableCell* ColorPanel::target() const { return static_cast<ColorTableCell*>(target_.data()); }

void ColorPanel::sendAction()
{
    if (auto* cell = target())
        cell->colorChosen();
}

}  // namespace quiven
