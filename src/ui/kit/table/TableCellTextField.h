// The text field of the kit's cells in the cell text style: clear background, no border, the
// regular face at 14 points, one line cut at its tail with "…" while it is not being edited. A
// field that cannot be edited lets the mouse through to its table, so clicks select rows there.
#pragma once

#include <QtWidgets/QLineEdit>

namespace quiven {

class TableCellTextField : public QLineEdit {
public:
    explicit TableCellTextField(QWidget* parent = nullptr);

    bool isEditable() const { return !isReadOnly(); }
    void setEditable(bool editable);

    // One line of the font, with no room for a frame it does not draw.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quiven
