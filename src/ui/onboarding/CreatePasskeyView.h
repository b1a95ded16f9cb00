// The passkey progress panel: a titled bar measured against `maxValue` over the model's status
// line, or, once the model has failed, a warning sign, the message and a Retry button that
// calls the model's retry(). Every change the model publishes redraws it. Main thread only.
#pragma once

#include "passkey/CreatePasskeyViewModel.h"
#include "platform/combine/AnyCancellable.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quiven {

class CreatePasskeyView : public QWidget {
public:
    static constexpr double maxValue = 100;

    explicit CreatePasskeyView(std::shared_ptr<CreatePasskeyViewModel> viewModel, QWidget* parent = nullptr);

    const std::shared_ptr<CreatePasskeyViewModel>& viewModel() const { return viewModel_; }

    // What is on screen, for tests.
    QString shownTitle() const;
    QString shownStatus() const;  // the comment, or the failure's message
    bool showsFailure() const;
    int barValue() const;  // 0 through maxValue
    QPushButton* retryButton() const { return retry_; }

private:
    void redraw();

    std::shared_ptr<CreatePasskeyViewModel> viewModel_;
    QLabel* title_;
    QProgressBar* bar_;
    QLabel* comment_;
    QWidget* failureRow_;
    QLabel* message_;
    QPushButton* retry_;
    std::vector<platform::combine::AnyCancellable> subscriptions_;
};

}  // namespace quiven
