// A header that draws nothing but its columns' header cells: no background, no separators.
#pragma once

#include "ui/kit/table/TableHeaderView.h"

namespace quiven {

class TransparentTableHeaderView : public TableHeaderView {
public:
    explicit TransparentTableHeaderView(QWidget* parent = nullptr);

    bool isOpaque() const { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quiven
