#include "ui/kit/table/TableCellView.h"

namespace quiven {

TableCellView::TableCellView(QWidget* parent) : QWidget(parent) {}

}  // namespace quiven
