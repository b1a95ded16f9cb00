// The grid editor of one state grid: the grid as the label renderer draws it, at one point per
// label pixel with the origin at the lower left, and over it the overlay of its elements, which
// the pointer's movements and clicks reach. Every layout pass renders the grid again and builds a
// new overlay; an element's committed edit goes back into the grid's parsed JSON, and an export
// hands that JSON to the screen. All live views are known to the class, so that a change can
// reach the views of the other states. Main thread.
#pragma once

#include "label/service/EPDGrid.h"
#include "label/service/EPDGridID.h"
#include "label/service/EPDJSONValue.h"

#include <QtWidgets/QGraphicsView>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class EPDLayoutService;
class GridWidget;
class WidgetLayer;

class EPDGridContainerView : public QGraphicsView {
public:
    using ExportWidgets = std::function<void(const EPDJSONValue&)>;
    using WidgetChanged = std::function<void()>;

    // The view of the grid with the given frame; its first layout pass is queued.
    EPDGridContainerView(std::shared_ptr<EPDLayoutService> epdLayoutService, std::shared_ptr<EPDGrid> grid,
                         const QRect& frame, QWidget* parent = nullptr);
    ~EPDGridContainerView() override;

    const std::shared_ptr<EPDLayoutService>& epdLayoutService() const { return epdLayoutService_; }
    // None until the first reload.
    const std::shared_ptr<GridWidget>& rootGridWidget() const { return rootGridWidget_; }
    const std::shared_ptr<EPDGrid>& grid() const { return grid_; }
    ExportWidgets onExportWidgets;
    WidgetChanged onWidgetChanged;

    // Every live view, in the order they were made.
    static std::vector<EPDGridContainerView*> instances();

    // Takes the grid and queues a layout pass, which reloads.
    void update(std::shared_ptr<EPDGrid> grid);
    using QGraphicsView::update;
    // Renders the grid and swaps in a new overlay over its picture, which then fills itself.
    // The service draws on this thread without waiting, so reloads never overlap: the last
    // layout pass's tree is the one shown.
    void reloadWidgets();
    // A layout pass is queued.
    bool needsLayout() const { return layoutQueued_; }
    // How many reloads have swapped in a tree.
    int reloadCount() const { return reloadCount_; }
    // The element widgets' JSON becomes the grid's (null without an overlay), a layout pass is
    // queued and the change is reported.
    void widgetDidChange();
    // Draws the picture again under the same overlay; nothing without one.
    void redrawGrid();
    // Sets the "text" of each element of that name whose JSON is a dictionary; redraws and
    // reports nothing.
    void setWidgetText(const std::string& text, const std::string& name);
    // The same on every live view of one of the states, each then redrawn.
    static void setWidgetText(const std::string& text, const std::string& name, const std::vector<EPDGridID>& gridIDs);
    // The grid's elements with every element widget's current JSON over them; members without a
    // widget ("decl", elements of other kinds, values that are no dictionary) are kept. None
    // without an overlay.
    std::optional<EPDJSONValue> exportedWidgets() const;
    // Hands that JSON to onExportWidgets, when there is both.
    void exportWidgets();

    // A point of the view's widget (y downward) as the label's point with y upward.
    QPointF labelPoint(QPointF viewPoint) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The second press of a double click is a click like the first.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void setNeedsLayout();
    void layoutPass();
    void startTransition();
    void removeSceneItems();

    std::shared_ptr<EPDLayoutService> epdLayoutService_;
    std::shared_ptr<GridWidget> rootGridWidget_;
    std::shared_ptr<EPDGrid> grid_;
    QGraphicsScene* scene_;
    WidgetLayer* transition_ = nullptr;  // the previous picture fading out, deleted when its fade ends
    bool layoutQueued_ = false;
    int reloadCount_ = 0;
};

}  // namespace quiven
