// The content of the erase and delete confirmation window, drawn from its model alone: the
// warning picture, the title and the warning, the device password or recovery code where an
// erase needs one (with the recovery code's retrieval started when the field is first shown),
// the confirmation checkbox ("confirm") and the buttons More Info, the action ("delete") and
// Cancel, which is the window's default button. The column is 300 wide for a device erase and
// 330 for the others; texts wrap and the view grows in height, never in width. It keeps no
// state of its own: the checkbox and the field write the model, and every change the model
// publishes is shown again. Main thread.
#pragma once

#include "platform/combine/AnyCancellable.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quiven {

class DestructiveActionViewModel;
class NoAutofillSecureTextField;
namespace kit {
class SpinningProgressIndicator;
}

class DestructiveActionView : public QWidget {
public:
    explicit DestructiveActionView(std::shared_ptr<DestructiveActionViewModel> viewModel, QWidget* parent = nullptr);
    ~DestructiveActionView() override;

    const std::shared_ptr<DestructiveActionViewModel>& viewModel() const { return viewModel_; }
    // The column's width: 300 for a device erase, 330 otherwise.
    int columnWidth() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    // Presence, enabling and values from the model.
    void refresh();

    std::shared_ptr<DestructiveActionViewModel> viewModel_;
    std::vector<platform::combine::AnyCancellable> subscriptions_;
    bool passwordGroupPresent_ = false;
    bool retrievalStarted_ = false;
    QWidget* column_ = nullptr;
    QWidget* passwordGroup_ = nullptr;
    QLabel* prompt_ = nullptr;
    kit::SpinningProgressIndicator* retrievalSpinner_ = nullptr;
    NoAutofillSecureTextField* passwordField_ = nullptr;
    QLabel* retrievalError_ = nullptr;
    QCheckBox* confirm_ = nullptr;
    QLabel* confirmLabel_ = nullptr;
    QPushButton* moreInfo_ = nullptr;
    kit::SpinningProgressIndicator* actionSpinner_ = nullptr;
    QPushButton* action_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace quiven
