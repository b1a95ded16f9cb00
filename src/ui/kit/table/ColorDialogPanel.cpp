/*
 * Wraps a colour dialog so that a change of its current colour reaches the target cell through
 * sendAction().
 */
#include "ui/kit/table/ColorDialogPanel.h"

#include <QtWidgets/QColorDialog>

namespace quiven {

ColorDialogPanel::ColorDialogPanel() : dialog_(std::make_unique<QColorDialog>())
{
    // With no OK button to wait for, each colour change counts as a pick.
    dialog_->setOption(QColorDialog::NoButtons);
    QObject::connect(dialog_.get(), &QColorDialog::currentColorChanged, [this](const QColor&) { sendAction(); });
}

ColorDialogPanel::~ColorDialogPanel() = default;

QColor ColorDialogPanel::color() const { return dialog_->currentColor(); }

void ColorDialogPanel::setColor(const QColor& color)
{
    // Unblocked, setting the colour would emit currentColorChanged and report a pick to the target
    // still set.
    const QSignalBlocker quiet(dialog_.get());
    dialog_->setCurrentColor(color);
}

void ColorDialogPanel::orderFront(QObject*)
{
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

}  // namespace quiven
