/*
 * Turns a byte count into text for the inherited field; without a field the count is dropped, not
 * kept for later.
 */
#include "ui/kit/table/SizeTableCell.h"

#include "ui/kit/core/ByteCountText.h"
#include "ui/kit/table/TableCellTextField.h"

namespace quiven {

SizeTableCell::SizeTableCell(QWidget* parent) : QuivenTableCellView(parent) {}

void SizeTableCell::setByteCount(int64_t count)
{
    if (!textField())
        return;
    textField()->setText(QString::fromStdString(byteCountText(count)));
    textField()->setEditable(false);
}

}  // namespace quiven
