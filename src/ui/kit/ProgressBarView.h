// A titled bar driven by simulated progress, with a one-line comment beneath it, for work that
// reports no progress of its own: each time the bar comes on screen it fills evenly to 90 of 100
// over `expiresIn` seconds and rests there, and it jumps to 100 when the owner sends on the
// finish subject (from any thread). Main thread only otherwise.
#pragma once

#include "ui/kit/ProgressBarViewModel.h"
#include "update/FakeProgress.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;

namespace quiven {

class ProgressBarView : public QWidget {
public:
    static constexpr double maxValue = 100;

    ProgressBarView(std::shared_ptr<ProgressBarViewModel> viewModel, double expiresIn,
                    platform::combine::PassthroughSubject<std::monostate> didFinishPassthroughSubject = {},
                    Publishers::ProgressClock clock = Publishers::systemClock(),
                    Publishers::TickSource ticks = Publishers::mainQueueTicks(), QWidget* parent = nullptr);

    const platform::combine::PassthroughSubject<std::monostate>& didFinishPassthroughSubject() const { return finished_; }
    const std::shared_ptr<ProgressBarViewModel>& viewModel() const { return viewModel_; }
    double expiresIn() const { return expiresIn_; }
    // The bar's value, 0 through maxValue.
    double downloadAmount() const { return downloadAmount_; }

    QString shownTitle() const;
    QString shownComment() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startProgress();
    void apply(double amount);

    std::shared_ptr<ProgressBarViewModel> viewModel_;
    double expiresIn_;
    platform::combine::PassthroughSubject<std::monostate> finished_;
    Publishers::ProgressClock clock_;
    Publishers::TickSource ticks_;
    double downloadAmount_ = 0;
    std::optional<platform::combine::AnyCancellable> progressSubscription_;
    QLabel* title_;
    QProgressBar* bar_;
    QLabel* comment_;
};

}  // namespace quiven
