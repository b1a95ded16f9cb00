// A stack cell with two text fields in the cell text style: the top one in the stack's centre
// area, the bottom one in its bottom area.
#pragma once

#include "ui/kit/table/QuivenTableCellStackView.h"

namespace quiven {

class TableCellTextField;

class QuivenTableCellTwoTextFieldView : public QuivenTableCellStackView {
public:
    explicit QuivenTableCellTwoTextFieldView(QWidget* parent = nullptr);

    TableCellTextField* topTextField() const { return topTextField_; }
    TableCellTextField* botTextField() const { return botTextField_; }

protected:
    virtual void setupTextFields();

private:
    TableCellTextField* topTextField_;
    TableCellTextField* botTextField_;
};

}  // namespace quiven
