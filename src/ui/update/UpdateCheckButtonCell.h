// The check-box cell of the update picker's image table: the image's name as the check box's
// title, bound to its row and to the picker that made it. Main thread only.
#pragma once

#include "ui/kit/table/TableCellView.h"

#include <QtCore/QPointer>

#include <optional>

class QCheckBox;

namespace quiven {

class UpdatePickerController;

class UpdateCheckButtonCell : public TableCellView {
public:
    explicit UpdateCheckButtonCell(QWidget* parent = nullptr);

    std::optional<int> row;
    QPointer<UpdatePickerController> picker;
    QCheckBox* checkButton = nullptr;

    // The check box's action: one check at a time (nothing without a picker).
    void checkButtonChanged();
};

}  // namespace quiven
