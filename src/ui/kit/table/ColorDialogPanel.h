// The shared colour panel as a non-modal QColorDialog.
#pragma once

#include "ui/kit/table/ColorPanel.h"

#include <memory>

class QColorDialog;

namespace quiven {

class ColorDialogPanel : public ColorPanel {
public:
    ColorDialogPanel();
    ~ColorDialogPanel() override;

    QColor color() const override;
    void setColor(const QColor& color) override;
    void orderFront(QObject* sender) override;

private:
    std::unique_ptr<QColorDialog> dialog_;
};

}  // namespace quiven
