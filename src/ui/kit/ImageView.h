// Shows one kit image, a template image in the view's content tint.
#pragma once

#include "ui/kit/Image.h"

#include <QtWidgets/QWidget>

#include <optional>

namespace quiven::kit {

class ImageView : public QWidget {
public:
    explicit ImageView(QWidget* parent = nullptr);

    const std::optional<Image>& image() const { return image_; }
    void setImage(std::optional<Image> image);
    QColor contentTintColor() const { return tint_; }
    void setContentTintColor(const QColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Image> image_;
    QColor tint_;
};

}  // namespace quiven::kit
