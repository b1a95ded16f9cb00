// A text cell that shows a byte count in its standard text field, which it then makes
// read-only.
#pragma once

#include "ui/kit/table/QuivenTableCellView.h"

#include <cstdint>

namespace quiven {

class SizeTableCell : public QuivenTableCellView {
public:
    explicit SizeTableCell(QWidget* parent = nullptr);

    // The count in decimal units as the views write byte counts ("1 GB", "1.92 TB"); nothing without a standard text field.
    virtual void setByteCount(int64_t count);
};

}  // namespace quiven
