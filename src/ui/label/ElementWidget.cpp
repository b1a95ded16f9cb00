/*
 * Links one element's overlay widget to its editor popover and to the grid around it. Pointer
 * events arrive in layer coordinates: a press inside a selectable element selects it and calls the
 * subclass's showMenu, which builds an editor and passes it to presentEditor. The open flag set
 * there is what the grid's hasPresentedPopover reads, and it holds back hover changes until the
 * close hook clears it. Subclasses store an edit in the JSON first, then use changeInGrid to run
 * the renderer's part and the view's part later on the main queue.
 */
#include "ui/label/ElementWidget.h"

#include "ui/label/EPDGridContainerView.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/kit/CustomPopoverPresenter.h"
#include "ui/kit/PopoverWindow.h"
#include "ui/label/GridWidget.h"

#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QWidget>
#include <QtCore/QRectF>

#include <memory>

namespace quiven {

ElementWidget::ElementWidget(std::string name, EPDJSONValue epdElement, EPDWidgetKind kind, Widget& parent,
                             std::shared_ptr<WidgetProvider> widgetProvider)
    : Widget(parent, std::move(widgetProvider)), name_(std::move(name)), kind_(kind), epdElement_(std::move(epdElement))
{
}

void ElementWidget::setPopoverIsPresented(bool presented)
{
    popoverIsPresented_ = presented;
    if (!presented) {
        setIsHovering(false);
        setIsSelected(false);
    }
}

std::shared_ptr<EPDLayoutService> ElementWidget::epdLayoutService()
{
    if (auto* grid = dynamic_cast<GridWidget*>(&rootWidget()))
        return grid->epdLayoutService();
    return nullptr;
}

void ElementWidget::commitChange()
{
    if (auto* view = dynamic_cast<EPDGridContainerView*>(rootWidget().parentView()))
        view->widgetDidChange();
}

void ElementWidget::previewChange()
{
    if (auto* view = dynamic_cast<EPDGridContainerView*>(rootWidget().parentView()))
        view->redrawGrid();
}

void ElementWidget::mouseMoved(QPointF point)
{
    if (popoverIsPresented_)
        return;
    auto* grid = dynamic_cast<GridWidget*>(&rootWidget());
    // The question goes to the grid, not just to this element, so an editor open on a sibling
    // freezes this outline too.
    if (!grid || grid->hasPresentedPopover())
        return;
    setIsHovering(contains(point));
    // Leaving the element drops a selection that has no editor open; with one open, the return
    // above keeps it.
    if (isSelected() && !contains(point))
        setIsSelected(false);
}

void ElementWidget::mouseDown(QPointF point)
{
    if (!isSelectable())
        return;
    setIsSelected(contains(point));
    // A second press while this element's editor is open keeps the selection but does not open
    // another editor.
    if (isSelected() && !popoverIsPresented_)
        showMenu(point);
}

std::optional<QPointF> ElementWidget::editorAnchor(double width, QWidget* window) const
{
    auto* view = dynamic_cast<QGraphicsView*>(parentView());
    if (!view)
        return std::nullopt;
    // The layer's y axis points up: its minimum y is the element's lower edge.
    const QRectF bounds = layer()->bounds();
    // Half the editor's width left of the centre: an element 100 wide from x 0 has its centre at
    // 50, so an editor 225 wide starts at -62.5, left of the element itself.
    QPointF point(bounds.center().x() - width / 2, bounds.top());
    if (auto parent = parentWidget())
        point = parent->layer()->mapToScene(layer()->mapToItem(parent->layer(), point));
    else
        point = layer()->mapToScene(point);
    // The view's transform carries scroll and zoom, so the anchor follows what is on screen. It is
    // mapped from scene to viewport, then to global, then to the given window's own coordinates.
    const QPointF inViewport = view->viewportTransform().map(point);
    const QPointF global = QPointF(view->viewport()->mapToGlobal(QPoint(0, 0))) + inViewport;
    if (!window)
        return global;
    return global - QPointF(window->mapToGlobal(QPoint(0, 0)));
}

bool ElementWidget::presentEditor(QWidget* editor, std::function<void()> didClose)
{
    // Owns the editor from the start, so both early returns below delete it and callers need no
    // clean-up.
    std::unique_ptr<QWidget> owned(editor);
    if (!parentView())
        return false;
    auto& presenter = CustomPopoverPresenter::shared();
    presenter.closeAll();
    PopoverWindow* window = presenter.presentPopover(true, true, true, ArrowPosition::top);
    if (!window)
        return false;
    window->setDidClose(std::move(didClose));
    owned->setFixedWidth(int(editorWidth));
    const QPointF anchor = editorAnchor(editorWidth, window->parentWindow()).value_or(QPointF());
    // Ownership passes to the popover window here, after the last early return.
    window->setContent(owned.release(), true, anchor);
    window->show();
    window->raise();
    window->activateWindow();
    // Set last, after closeAll and the failure checks, so a failed presentation leaves the flag
    // untouched.
    setPopoverIsPresented(true);
    return true;
}

void ElementWidget::changeInGrid(std::function<void(EPDLayoutService&, EPDGridID)> renderer, std::function<void()> view)
{
    auto* grid = dynamic_cast<GridWidget*>(&rootWidget());
    if (!grid)
        return;
    // The service and the grid's state are read now, not when the task runs, so a later setGridID
    // cannot send this edit to another state.
    platform::dispatch::Queue::main().async(
        [self = shared_from_this(), service = grid->epdLayoutService(), gridID = grid->gridID(),
         renderer = std::move(renderer), view = std::move(view)] {
            // The renderer's part goes first, so a commit or redraw in the view's part comes after
            // the renderer has been given the edit.
            if (service && renderer)
                renderer(*service, gridID);
            if (view)
                view();
        });
}

}  // namespace quiven
