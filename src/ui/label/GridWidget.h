// The root of one state grid's overlay: it covers the whole label, stands for the grid (never
// outlined, never tinted) and builds one element widget per element of the grid's JSON, placed
// over the element as the renderer draws it, from the renderer's measured sizes and the
// element's "top", "left", "right" and "align". Main thread.
#pragma once

#include "label/service/EPDGridID.h"
#include "label/service/EPDJSONValue.h"
#include "ui/label/Widget.h"

#include <QtCore/QSizeF>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace quiven {

class EPDLayoutService;

class GridWidget : public Widget {
public:
    GridWidget(QWidget* parent, std::shared_ptr<EPDLayoutService> epdLayoutService, EPDGridID gridID,
               std::shared_ptr<WidgetProvider> widgetProvider);

    const std::shared_ptr<EPDLayoutService>& epdLayoutService() const { return epdLayoutService_; }
    EPDGridID gridID() const { return gridID_; }
    void setGridID(EPDGridID gridID) { gridID_ = gridID; }
    // Some element of the grid has its editor open.
    bool hasPresentedPopover() const;

    bool isSelectable() const override { return false; }
    bool isHoverable() const override { return false; }

    // Builds the element widgets of the grid's parsed JSON (a dictionary of elements by name)
    // and returns at once: a task has the renderer measure the grid, then adds one widget per
    // element whose "kind" is an element kind, in the dictionary's order. A value that is no
    // dictionary, or a tree without provider, starts nothing. The task keeps the grid widget, so
    // it also finishes on a tree the view has let go of.
    void loadWidgets(const EPDJSONValue& widgets);
    // How many of those tasks are still running.
    int loadsRunning() const { return loadsRunning_; }

    // The integer of the element's member: a "${name}" placeholder is resolved in the grid's
    // declarations, then the renderer's properties, then the declarations; none when the member
    // is missing, no integer, or does not resolve to one.
    std::optional<int64_t> number(std::string_view key, const EPDJSONValue& element, const EPDJSONValue* decl) const;
    // The element's origin in this widget's layer: `top` pixels below the label's upper edge,
    // centred for an "align" of 0, else at "left", else ending at "right", else at 0. Whole
    // pixels in 64-bit arithmetic that saturates instead of wrapping, and a size that is not
    // finite counts as 0; the origin then stays within the label widened by the element's size,
    // so a position far outside it lands just outside its edge.
    QPointF elementOrigin(std::optional<int64_t> left, std::optional<int64_t> right, std::optional<int64_t> align,
                          QSizeF size, int64_t top) const;

private:
    std::shared_ptr<EPDLayoutService> epdLayoutService_;
    EPDGridID gridID_;
    int loadsRunning_ = 0;
};

}  // namespace quiven
