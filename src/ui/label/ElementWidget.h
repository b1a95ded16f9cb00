// The overlay widget of one label element: its name in the grid, its kind and its JSON, which
// the element's editor changes. A click selects it and opens its editor; while any editor of the
// grid is open the pointer changes no outline. Changes reach the grid editor view that hosts the
// tree: a commit takes every element's JSON into the grid, a preview only redraws the picture.
// Main thread.
#pragma once

#include "label/service/EPDGridID.h"
#include "label/service/EPDJSONValue.h"
#include "label/service/EPDWidgetKind.h"
#include "ui/label/Widget.h"

#include <QtCore/QPointF>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace quiven {

class EPDLayoutService;

class ElementWidget : public Widget {
public:
    ElementWidget(std::string name, EPDJSONValue epdElement, EPDWidgetKind kind, Widget& parent,
                  std::shared_ptr<WidgetProvider> widgetProvider);

    const std::string& name() const { return name_; }
    EPDWidgetKind kind() const { return kind_; }
    // Normally a dictionary with "kind", "text", "top", "left" and the like.
    const EPDJSONValue& epdElement() const { return epdElement_; }
    void setEpdElement(EPDJSONValue element) { epdElement_ = std::move(element); }

    // The element's editor is open. Closing it (false) clears the outline and the tint.
    bool popoverIsPresented() const { return popoverIsPresented_; }
    void setPopoverIsPresented(bool presented);

    // The grid widget's service when the tree's root is a grid widget.
    std::shared_ptr<EPDLayoutService> epdLayoutService();

    // Hands the edit to the grid editor view hosting the tree (the grid takes every element's
    // JSON, the view reloads); nothing without one.
    void commitChange();
    // Asks that view to redraw only the picture.
    void previewChange();

    void mouseMoved(QPointF point) override;
    void mouseDown(QPointF point) override;

    // The width every element editor is shown at; its height follows its content.
    static constexpr double editorWidth = 225;
    // Where an editor of that width starts so that it hangs below the element, centred on it:
    // the element's lower edge, in the coordinates of the window the view is in. None without a
    // hosting view.
    std::optional<QPointF> editorAnchor(double width, QWidget* window) const;

protected:
    // Closes every popover, then shows the editor (taken over) in a new one below the element
    // with its arrow on top, makes it the active window and marks the editor open; `didClose`
    // runs whenever that window closes, for whatever reason. False, with nothing shown or
    // marked, without a hosting view or when the presenter has no window to give.
    bool presentEditor(QWidget* editor, std::function<void()> didClose);
    // When the tree's root is a grid widget, queues the edit's work on the main queue: the
    // renderer's part with the grid's service (skipped without one) and state, then the view's
    // part. The task holds the widget, so it also ends after the grid editor replaced it.
    // Without a grid widget at the root nothing is queued.
    void changeInGrid(std::function<void(EPDLayoutService&, EPDGridID)> renderer, std::function<void()> view);

private:
    std::string name_;
    EPDWidgetKind kind_;
    EPDJSONValue epdElement_;
    bool popoverIsPresented_ = false;
};

}  // namespace quiven
