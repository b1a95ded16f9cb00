// The record of one shown row of a view-based table: whether its selection is drawn emphasised
// (in the accent colour, while the table has focus) and how, read by the table's selection
// painter.
#pragma once

#include <QtGui/QColor>

class QPainter;
class QRect;

namespace quiven {

class TableRowView {
public:
    enum class SelectionHighlightStyle { none, regular };

    virtual ~TableRowView() = default;

    // The table sets it when it gains or loses focus.
    virtual bool isEmphasized() const { return emphasized_; }
    virtual void setEmphasized(bool emphasized) { emphasized_ = emphasized; }
    SelectionHighlightStyle selectionHighlightStyle() const { return style_; }
    void setSelectionHighlightStyle(SelectionHighlightStyle style) { style_ = style; }

    // Draws the selection of a selected row into the rectangle: the accent colour when emphasised,
    // else the unemphasised grey.
    virtual void drawSelection(QPainter& painter, const QRect& rect) const;

    // A row that draws its selection across the whole row, once per paint of the table, rather
    // than into each of its cells; the table then calls drawRowSelection with the rectangle from
    // the first column's leading edge to the last column's trailing edge.
    virtual bool drawsSelectionAcrossRow() const { return false; }
    virtual void drawRowSelection(QPainter& painter, const QRect& rowRect);

    static QColor emphasizedSelectionColor();
    static QColor unemphasizedSelectionColor();

private:
    bool emphasized_ = false;
    SelectionHighlightStyle style_ = SelectionHighlightStyle::regular;
};

}  // namespace quiven
