// The firmware step's page: a column at most 320 wide, centred in the page's height, that shows
// while checking or updating a 72-point symbol over the endless QuivenPurple bar and the status
// line, and after a failure the failure's text. Its state is UpdateFirmwareModel's; the first
// appearance starts the check.
#pragma once

#include "onboarding/pages/UpdateFirmwareModel.h"
#include "ui/onboarding/OnboardingPages.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <string>

class QLabel;
class QProgressBar;

namespace quiven {

class OnboardingErrorRow;

class OnboardingUpdateFirmwareView : public QWidget {
public:
    OnboardingUpdateFirmwareView(std::weak_ptr<OnboardingManager> manager, OnboardingPages::Finish finish = {},
                                 QWidget* parent = nullptr);
    ~OnboardingUpdateFirmwareView() override;

    UpdateFirmwareModel& model() { return model_; }
    QLabel* symbol() const { return symbol_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* statusLabel() const { return status_; }
    OnboardingErrorRow* errorRow() const { return error_; }
    // The symbol drawn now.
    const std::string& shownSymbol() const { return shownSymbol_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    UpdateFirmwareModel model_;
    QWidget* progress_;
    QLabel* symbol_;
    QProgressBar* bar_;
    QLabel* status_;
    OnboardingErrorRow* error_;
    std::string shownSymbol_;
};

}  // namespace quiven
