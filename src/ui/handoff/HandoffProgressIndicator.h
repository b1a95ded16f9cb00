// The small circular progress indicator of the hand-over rows: a ring filled to the fraction
// done (against 1.0), or the spinning form while no fraction is known.
#pragma once

#include <QtWidgets/QWidget>

#include <optional>

namespace quiven {

namespace kit {
class SpinningProgressIndicator;
}

class HandoffProgressIndicator : public QWidget {
public:
    static constexpr int kSide = 16;
    explicit HandoffProgressIndicator(QWidget* parent = nullptr);

    void setProgress(std::optional<double> progress);
    std::optional<double> progress() const { return progress_; }
    bool isIndeterminate() const { return !progress_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> progress_;
    kit::SpinningProgressIndicator* spinner_;
};

}  // namespace quiven
