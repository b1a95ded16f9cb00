// The base of the grid editor's overlay: one widget per label element over the rendered grid,
// each with its own layer, a hover outline and a selection tint, and a tree through which the
// pointer's movements and clicks travel from the root down to every child.
//
// Points are in the label's pixels with the y axis upward (the view flips it); a widget's frame
// is in its parent's layer coordinates. Widgets are shared: a parent holds its children, a child
// knows its parent and the hosting view weakly. Every widget is made through std::make_shared
// (the element widgets by WidgetProvider). Nothing is removed from a tree: the grid editor
// replaces the whole tree on each reload. Main thread.
#pragma once

#include "ui/label/WidgetLayer.h"

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

namespace quiven {

class WidgetProvider;

class Widget : public std::enable_shared_from_this<Widget> {
public:
    // A child of the parent widget, hosted by the parent's view; the creator adds it with
    // addChild().
    Widget(Widget& parent, std::shared_ptr<WidgetProvider> widgetProvider);
    // The root of a grid, hosted by the view.
    Widget(QWidget* parentView, std::shared_ptr<WidgetProvider> widgetProvider);
    virtual ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    const std::shared_ptr<WidgetProvider>& widgetProvider() const { return widgetProvider_; }
    QWidget* parentView() const { return parentView_.data(); }
    std::shared_ptr<Widget> parentWidget() const { return parentWidget_.lock(); }
    const std::vector<std::shared_ptr<Widget>>& children() const { return children_; }
    // The topmost widget above this one; itself without a parent.
    Widget& rootWidget();

    // The layer's frame.
    QRectF frame() const { return layer_->frame(); }
    // Moves and sizes the layer; the outline follows 2 points outside it, the tint covers it.
    void setFrame(const QRectF& frame);
    WidgetLayer* layer() const { return layer_.get(); }
    WidgetLayer* borderLayer() const { return borderLayer_; }
    WidgetLayer* selectionLayer() const { return selectionLayer_; }

    virtual bool isSelectable() const { return visible_; }
    virtual bool isHoverable() const { return true; }

    // Each assignment, also of the same value, updates the layers.
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected);
    bool isHovering() const { return isHovering_; }
    void setIsHovering(bool hovering);
    // A hidden widget takes no part in editing; hiding also deselects it.
    bool visible() const { return visible_; }
    void setVisible(bool visible);

    // The point lies in the bounds: left and bottom edges inside, right and top edges outside.
    virtual bool contains(QPointF point) const;
    // Selects what the click is on, then passes it to every child, in order and without
    // stopping at the first; points in this widget's layer coordinates.
    virtual void mouseDown(QPointF point);
    // Hover follows the pointer; leaving a selected widget deselects it; then every child.
    virtual void mouseMoved(QPointF point);
    // Opens the element's editor; the base opens nothing.
    virtual void showMenu(QPointF point);
    // Appends the child and its layer once; the same widget again changes nothing.
    virtual void addChild(std::shared_ptr<Widget> child);

protected:
    // The constructors run these, so an override is not reached from there.
    virtual void setupLayers();
    virtual void setupLayer();
    virtual void setupBorderLayer();
    virtual void setupSelectionLayer();
    virtual void updateVisibility();
    virtual void updateSelection(bool selected);
    virtual void updateHover();

private:
    std::shared_ptr<WidgetProvider> widgetProvider_;
    QPointer<QWidget> parentView_;
    std::weak_ptr<Widget> parentWidget_;
    std::vector<std::shared_ptr<Widget>> children_;
    std::unique_ptr<WidgetLayer> layer_;
    WidgetLayer* borderLayer_;     // owned by layer_
    WidgetLayer* selectionLayer_;  // owned by layer_
    bool isSelected_ = false;
    bool isHovering_ = false;
    bool visible_ = true;
};

}  // namespace quiven
