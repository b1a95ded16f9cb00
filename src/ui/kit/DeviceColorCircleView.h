// A round swatch 16 points across, filled with a vertical gradient of device colours: the first
// colour at the bottom, the last at the top, evenly spaced.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <vector>

namespace quiven {

class DeviceColorCircleView : public QWidget {
public:
    static constexpr int diameter = 16;

    explicit DeviceColorCircleView(std::vector<QColor> colors, QWidget* parent = nullptr);

    const std::vector<QColor>& colors() const { return colors_; }
    // The colours from top to bottom: the list reversed.
    std::vector<QColor> gradientColors() const;

    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QColor> colors_;
};

}  // namespace quiven
