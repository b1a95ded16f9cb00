#include "ui/update/UpdateCheckButtonCell.h"

#include "ui/update/UpdatePickerController.h"

#include <QtGui/QPalette>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>

namespace quiven {

UpdateCheckButtonCell::UpdateCheckButtonCell(QWidget* parent) : TableCellView(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    checkButton = new QCheckBox(this);
    // The box of an unchecked row stands out from the table's dark rows.
    QPalette palette = checkButton->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button).lighter(130));
    palette.setColor(QPalette::Window, palette.color(QPalette::Light));
    checkButton->setPalette(palette);
    layout->addWidget(checkButton);
    // A click by the user only: the picker's own setChecked calls are no choice.
    QObject::connect(checkButton, &QCheckBox::clicked, this, [this] { checkButtonChanged(); });
}

void UpdateCheckButtonCell::checkButtonChanged()
{
    if (picker)
        picker->clearOtherChecks(checkButton);
}

}  // namespace quiven
