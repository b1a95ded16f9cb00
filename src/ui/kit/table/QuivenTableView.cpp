/*
 * Sets up the table's two starting forms and forwards double clicks to the additional delegate.
 */
#include "ui/kit/table/QuivenTableView.h"

#include "ui/kit/table/QuivenTableViewDelegate.h"

namespace quiven {

QuivenTableView::QuivenTableView(QWidget* parent) : ViewBasedTableView(parent)
{
    // The lambda calls a virtual method, so a subclass's override receives the double click.
    setDoubleAction([this] { didDoubleSelectRow(); });
}

QuivenTableView::QuivenTableView(FromLayout, QWidget* parent) : ViewBasedTableView(parent)
{
    setBackgroundColor(QuivenColor(QuivenColor::Case::Eerie).qColor());
}

void QuivenTableView::didDoubleSelectRow()
{
    if (additionalDelegate_)
        additionalDelegate_->didDoubleClickRow(*this, clickedRow());
}

}  // namespace quiven
