/*
 * Sets up the stack in the constructor, so subclass constructors can add their views straight
 * away.
 */
#include "ui/kit/table/QuivenTableCellStackView.h"

#include "ui/kit/table/TableCellTextField.h"

#include <QtWidgets/QHBoxLayout>

namespace quiven {

QuivenTableCellStackView::QuivenTableCellStackView(QWidget* parent)
    : TableCellView(parent), contentStackView_(new StackView(this))
{
    setupStackView();
}

void QuivenTableCellStackView::setupStackView()
{
    contentStackView_->setOrientation(Qt::Vertical);
    contentStackView_->setAlignment(Qt::AlignLeft);
    contentStackView_->setSpacing(0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 0);
    layout->addWidget(contentStackView_);
    // A standard text field, if there is one, is only made visible here; it joins neither the
    // stack nor the layout.
    if (textField())
        textField()->show();
}

}  // namespace quiven
