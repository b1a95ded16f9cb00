// A cell that shows one symbol, 16 by 16 points in its middle, in the Olive tint unless given
// another.
#pragma once

#include "ui/kit/Image.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/table/TableCellView.h"

#include <optional>

namespace quiven {

class QuivenTableCellIconView : public TableCellView {
public:
    explicit QuivenTableCellIconView(QWidget* parent = nullptr);

    kit::ImageView* iconView() const { return iconView_; }

    virtual void setImage(std::optional<kit::Image> image);
    // No tint draws the symbol in the control text colour.
    virtual void setImageTint(std::optional<QColor> tint);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    kit::ImageView* iconView_;
};

}  // namespace quiven
