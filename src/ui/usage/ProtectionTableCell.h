// The cell of the usage table's protection column: the container's layout name ("RAID-6") with
// the picture of its password state before it. A reused cell keeps its text and picture until
// they are set again. Main thread.
#pragma once

#include "ui/kit/table/TableCellView.h"

namespace quiven {

namespace kit {
class ImageView;
}

class ProtectionTableCell : public TableCellView {
public:
    explicit ProtectionTableCell(QWidget* parent = nullptr);

    kit::ImageView* imageView() const { return imageView_; }
    // The application image shown; empty for none.
    const QString& imageName() const { return imageName_; }
    void setImageName(const QString& name);

private:
    kit::ImageView* imageView_;
    QString imageName_;
};

}  // namespace quiven
