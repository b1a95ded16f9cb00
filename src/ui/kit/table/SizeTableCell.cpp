#include "ui/kit/table/SizeTableCell.h"

#include "ui/kit/table/TableCellTextField.h"

#include <QtCore/QLocale>

namespace quiven {

SizeTableCell::SizeTableCell(QWidget* parent) : QuivenTableCellView(parent) {}

void SizeTableCell::setByteCount(int64_t count)
{
    if (!textField())
        return;
    // Storage sizes are counted in powers of 1000, as the device's capacities are.
    textField()->setText(QLocale().formattedDataSize(count, 2, QLocale::DataSizeSIFormat));
    textField()->setEditable(false);
}

}  // namespace quiven
