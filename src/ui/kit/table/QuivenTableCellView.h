// The kit's text cell: one text field in the cell text style, 3 pt inside the cell's sides and
// centred in its height, as the cell's standard text field.
#pragma once

#include "ui/kit/table/TableCellView.h"

namespace quiven {

class QuivenTableCellView : public TableCellView {
public:
    explicit QuivenTableCellView(QWidget* parent = nullptr);

    // Text and placeholder of the standard text field; nothing without one.
    virtual void configure(const QString& text, const QString& placeholder);
};

}  // namespace quiven
