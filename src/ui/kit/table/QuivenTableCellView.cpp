/*
 * Builds a text field in a margined layout and registers it as the cell's standard one.
 */
#include "ui/kit/table/QuivenTableCellView.h"

#include "ui/kit/table/TableCellTextField.h"

#include <QtWidgets/QHBoxLayout>

namespace quiven {

QuivenTableCellView::QuivenTableCellView(QWidget* parent) : TableCellView(parent)
{
    auto* field = new TableCellTextField(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 0);
    layout->addWidget(field, 1, Qt::AlignVCenter);
    setTextField(field);
}

void QuivenTableCellView::configure(const QString& text, const QString& placeholder)
{
    // The text goes through textField() rather than a kept pointer, so a field registered later
    // receives it instead.
    if (!textField())
        return;
    textField()->setText(text);
    textField()->setPlaceholderText(placeholder);
}

}  // namespace quiven
