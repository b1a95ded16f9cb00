/*
 * Implements a tree of overlay widgets, each drawing through one main layer with an outline and a
 * tint as child items. Pointer events enter at a widget, update its own selection or hover state,
 * and go on to its children with the point shifted into each child's coordinates. The state
 * setters store a flag and then call an update method that changes the layers, so subclasses can
 * alter the look without touching the flags. Layers are nested like the widgets, but each widget
 * keeps ownership of its own.
 */
#include "ui/label/Widget.h"

#include "ui/kit/PlatformColor.h"
#include "ui/label/WidgetProvider.h"

#include <algorithm>

namespace quiven {

// The parent must already be held by a shared_ptr; otherwise weak_from_this() is empty and
// rootWidget() would stop at this child.
Widget::Widget(Widget& parent, std::shared_ptr<WidgetProvider> widgetProvider)
    : widgetProvider_(std::move(widgetProvider)),
      parentView_(parent.parentView_),
      parentWidget_(parent.weak_from_this()),
      layer_(std::make_unique<WidgetLayer>()),
      borderLayer_(new WidgetLayer(layer_.get())),
      selectionLayer_(new WidgetLayer(layer_.get()))
{
    Widget::setupLayers();
}

Widget::Widget(QWidget* parentView, std::shared_ptr<WidgetProvider> widgetProvider)
    : widgetProvider_(std::move(widgetProvider)),
      parentView_(parentView),
      layer_(std::make_unique<WidgetLayer>()),
      borderLayer_(new WidgetLayer(layer_.get())),
      selectionLayer_(new WidgetLayer(layer_.get()))
{
    Widget::setupLayers();
}

Widget::~Widget()
{
    // A child's layer belongs to the child, which may outlive this widget: it must not go down
    // with this layer.
    for (const auto& child : children_)
        if (child->layer_->parentItem() == layer_.get())
            child->layer_->setParentItem(nullptr);
}

Widget& Widget::rootWidget()
{
    // Only a raw pointer survives each step, so the tree has to be held by someone else during the
    // walk.
    Widget* widget = this;
    while (auto parent = widget->parentWidget_.lock())
        widget = parent.get();
    return *widget;
}

void Widget::setFrame(const QRectF& frame)
{
    layer_->setFrame(frame);
    const QRectF bounds = layer_->bounds();
    // For a 40 by 10 frame the outline is (-2, -2, 44, 14) in this layer's coordinates. Its
    // 2-point border is drawn inside that rectangle and so surrounds the element without covering
    // it.
    borderLayer_->setFrame(bounds.adjusted(-2, -2, 2, 2));
    selectionLayer_->setFrame(bounds);
}

void Widget::setupLayers()
{
    setupLayer();
    setupBorderLayer();
    setupSelectionLayer();
}

void Widget::setupLayer()
{
    // Scene items do not animate their changes, so nothing has to be switched off here.
    layer_->setVisible(true);
    layer_->setBackgroundColor(Qt::transparent);
    layer_->setName(QStringLiteral("<Widget: 0x%1>").arg(quintptr(this), 0, 16));
    layer_->setFlag(QGraphicsItem::ItemClipsChildrenToShape, false);
    layer_->update();
}

void Widget::setupBorderLayer()
{
    borderLayer_->setVisible(false);
    borderLayer_->setBorderColor(kit::accentPurple());
    borderLayer_->setBorderWidth(2);
    borderLayer_->setCornerRadius(2);
    borderLayer_->setFrame(layer_->bounds().adjusted(-2, -2, 2, 2));
    borderLayer_->setBackgroundColor(Qt::transparent);
    borderLayer_->setName(QStringLiteral("BorderLayer"));
}

void Widget::setupSelectionLayer()
{
    selectionLayer_->setCornerRadius(2);
    selectionLayer_->setFrame(layer_->bounds());
    selectionLayer_->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0.4f));
    selectionLayer_->setName(QStringLiteral("SelectionLayer"));
    // Beneath the outline and the children's layers.
    selectionLayer_->setZValue(-1);
    // Opacity alone switches the tint on and off; the layer itself stays visible.
    selectionLayer_->setOpacity(0);
    selectionLayer_->update();
}

void Widget::setIsSelected(bool selected)
{
    // The flag is stored even when the widget is not selectable; updateSelection() then keeps the
    // tint off.
    isSelected_ = selected;
    updateSelection(selected);
}

void Widget::setIsHovering(bool hovering)
{
    isHovering_ = hovering;
    updateHover();
}

void Widget::setVisible(bool visible)
{
    visible_ = visible;
    if (!visible)
        setIsSelected(false);
    updateVisibility();
}

void Widget::updateVisibility() { layer_->setVisible(visible_); }

void Widget::updateSelection(bool selected) { selectionLayer_->setOpacity(selected && isSelectable() ? 1.0 : 0.0); }

void Widget::updateHover()
{
    // A widget that is not hoverable still records the flag, but its outline is left as it is.
    if (isHoverable())
        borderLayer_->setVisible(isHovering_);
}

bool Widget::contains(QPointF point) const
{
    const QRectF b = layer_->bounds();
    // With half-open edges, two widgets that touch do not both claim a point on their common edge.
    // For a width of 40, x = 0 is inside and 40 outside; an empty frame contains nothing.
    return point.x() >= b.left() && point.x() < b.right() && point.y() >= b.top() && point.y() < b.bottom();
}

void Widget::mouseDown(QPointF point)
{
    // A click elsewhere deselects, since the result of contains() is assigned either way. Children
    // get the point relative to their origin: (12, 8) reaches a child at (10, 5) as (2, 3).
    setIsSelected(contains(point));
    // A copy: an editor that opens on the way may let the tree grow meanwhile.
    const auto children = children_;
    for (const auto& child : children)
        child->mouseDown(point - child->frame().topLeft());
}

void Widget::mouseMoved(QPointF point)
{
    setIsHovering(contains(point));
    if (isSelected_ && !contains(point))
        setIsSelected(false);
    const auto children = children_;
    for (const auto& child : children)
        child->mouseMoved(point - child->frame().topLeft());
}

void Widget::showMenu(QPointF) {}

void Widget::addChild(std::shared_ptr<Widget> child)
{
    if (!child || std::find(children_.begin(), children_.end(), child) != children_.end())
        return;
    // Parenting the layer makes the child's frame relative to this one and draws it on top. Qt
    // deletes child items with their parent, which is why the destructor detaches them.
    child->layer_->setParentItem(layer_.get());
    children_.push_back(std::move(child));
}

}  // namespace quiven
