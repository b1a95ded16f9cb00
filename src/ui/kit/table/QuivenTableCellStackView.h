// A cell whose content is a stack view 3 pt inside its sides and as high as the cell:
// vertical, leading-aligned and without spacing at first.
#pragma once

#include "ui/kit/table/StackView.h"
#include "ui/kit/table/TableCellView.h"

namespace quiven {

class QuivenTableCellStackView : public TableCellView {
public:
    explicit QuivenTableCellStackView(QWidget* parent = nullptr);

    StackView* contentStackView() const { return contentStackView_; }

    virtual Qt::Orientation orientation() const { return contentStackView_->orientation(); }
    virtual void setOrientation(Qt::Orientation o) { contentStackView_->setOrientation(o); }
    virtual Qt::Alignment alignment() const { return contentStackView_->alignment(); }
    virtual void setAlignment(Qt::Alignment a) { contentStackView_->setAlignment(a); }
    virtual double spacing() const { return contentStackView_->spacing(); }
    virtual void setSpacing(double s) { contentStackView_->setSpacing(s); }
    virtual void addView(QWidget* view, StackView::Gravity gravity) { contentStackView_->addView(view, gravity); }
    virtual void removeView(QWidget* view) { contentStackView_->removeView(view); }

protected:
    virtual void setupStackView();

private:
    StackView* contentStackView_;
};

}  // namespace quiven
