#include "ui/label/ElementWidget.h"

#include "ui/label/EPDGridContainerView.h"
#include "ui/label/GridWidget.h"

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
    if (!grid || grid->hasPresentedPopover())
        return;
    setIsHovering(contains(point));
    if (isSelected() && !contains(point))
        setIsSelected(false);
}

void ElementWidget::mouseDown(QPointF point)
{
    if (!isSelectable())
        return;
    setIsSelected(contains(point));
    if (isSelected() && !popoverIsPresented_)
        showMenu(point);
}

}  // namespace quiven
