/*
 * Adds two text fields to the stack that the base constructor has already set up.
 */
#include "ui/kit/table/QuivenTableCellTwoTextFieldView.h"

#include "ui/kit/table/TableCellTextField.h"

namespace quiven {

QuivenTableCellTwoTextFieldView::QuivenTableCellTwoTextFieldView(QWidget* parent)
    : QuivenTableCellStackView(parent), topTextField_(new TableCellTextField), botTextField_(new TableCellTextField)
{
    setupTextFields();
}

void QuivenTableCellTwoTextFieldView::setupTextFields()
{
    // Neither field becomes the standard one here, so callers reach them through their own
    // getters.
    addView(topTextField_, StackView::Gravity::center);
    addView(botTextField_, StackView::Gravity::trailing);
}

}  // namespace quiven
