/*
 * Setting a field neither reparents it nor deletes the one before; textField() can be null, so
 * callers must check it.
 */
#include "ui/kit/table/TableCellView.h"

#include "ui/kit/table/TableCellTextField.h"

namespace quiven {

TableCellView::TableCellView(QWidget* parent) : QWidget(parent) {}

TableCellTextField* TableCellView::textField() const { return textField_.data(); }

void TableCellView::setTextField(TableCellTextField* field) { textField_ = field; }

}  // namespace quiven
