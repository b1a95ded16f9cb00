/*
 * Puts a fixed 16 by 16 picture before a text field that takes the remaining width, and swaps the
 * picture by its image name.
 */
#include "ui/usage/ProtectionTableCell.h"

#include "ui/kit/ImageView.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/table/TableCellTextField.h"

#include <QtWidgets/QHBoxLayout>

namespace quiven {

ProtectionTableCell::ProtectionTableCell(QWidget* parent) : TableCellView(parent)
{
    imageView_ = new kit::ImageView(this);
    imageView_->setFixedSize(16, 16);
    imageView_->setContentTintColor(kit::controlTextColor());
    auto* field = new TableCellTextField(this);
    setTextField(field);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 0);
    layout->setSpacing(6);
    layout->addWidget(imageView_, 0, Qt::AlignVCenter);
    layout->addWidget(field, 1, Qt::AlignVCenter);
}

void ProtectionTableCell::setImageName(const QString& name)
{
    imageName_ = name;
    // An empty name takes the old picture away without looking an image up, which a reused cell
    // needs.
    imageView_->setImage(name.isEmpty() ? std::nullopt : kit::Image::named(name));
}

}  // namespace quiven
