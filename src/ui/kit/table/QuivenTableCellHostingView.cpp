/*
 * Holds one owned widget in a layout without margins.
 */
#include "ui/kit/table/QuivenTableCellHostingView.h"

#include <QtWidgets/QHBoxLayout>

namespace quiven {

QuivenTableCellHostingView::QuivenTableCellHostingView(QWidget* parent) : TableCellView(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void QuivenTableCellHostingView::setContent(std::unique_ptr<QWidget> content)
{
    // Deleting the old widget also takes it out of the layout; a null content then leaves the cell
    // empty.
    delete content_;
    content_ = content.release();
    if (content_)
        layout()->addWidget(content_);
}

}  // namespace quiven
