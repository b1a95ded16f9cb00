// How the label editor screen places and refreshes one grid editor: it makes the view at the
// label's size with the screen's callbacks (set only here), and on each refresh either exports
// the grid, when the screen collects the grids to write, or hands the view the screen's grid.
#pragma once

#include "ui/label/EPDGridContainerView.h"

#include <memory>

namespace quiven {

struct EPDGridContainerViewRepresentable {
    std::shared_ptr<EPDLayoutService> epdLayoutService;
    std::shared_ptr<EPDGrid> grid;
    EPDGridContainerView::ExportWidgets onExportWidgets;
    EPDGridContainerView::WidgetChanged onWidgetChanged;

    // A 240 x 146 view of the grid at (0, 0).
    EPDGridContainerView* makeView(QWidget* parent = nullptr) const;
    // Exporting calls the view's export and reloads nothing; else the view takes the grid. The
    // screen lowers its export flag itself once every view has been refreshed.
    void updateView(EPDGridContainerView& view, bool needExport) const;
};

}  // namespace quiven
