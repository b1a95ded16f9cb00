/*
 * Creates a grid editor, then refreshes it by either export or reload.
 */
#include "ui/label/EPDGridContainerViewRepresentable.h"

namespace quiven {

EPDGridContainerView* EPDGridContainerViewRepresentable::makeView(QWidget* parent) const
{
    auto* view = new EPDGridContainerView(epdLayoutService, grid, QRect(0, 0, 240, 146), parent);
    view->onExportWidgets = onExportWidgets;
    view->onWidgetChanged = onWidgetChanged;
    return view;
}

void EPDGridContainerViewRepresentable::updateView(EPDGridContainerView& view, bool needExport) const
{
    if (needExport) {
        // Hands over nothing before the view's first layout pass has built an overlay.
        view.exportWidgets();
        return;
    }
    // Even an unchanged grid queues a full rebuild; calls made before it runs share one.
    view.update(grid);
}

}  // namespace quiven
