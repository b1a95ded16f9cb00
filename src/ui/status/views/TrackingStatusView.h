// The portable model's battery and tracking panel: the Tracking switch (the device's battery
// option), whether the tracker is paired, and the battery's charge, or a warning button while
// the device reports battery faults. Over a TrackingStatusViewModel; every time the panel comes
// into view it loads the device's state.
#pragma once

#include "faults/FaultInfo.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;

namespace quiven {

class SettingSwitch;
class TrackingStatusViewModel;

class TrackingStatusView : public QWidget {
public:
    TrackingStatusView(std::shared_ptr<TrackingStatusViewModel> viewModel,
                       std::function<void(const std::vector<FaultInfo>&)> onBatteryFaultClicked, QWidget* parent = nullptr);
    ~TrackingStatusView() override;

    const std::shared_ptr<TrackingStatusViewModel>& viewModel() const { return viewModel_; }
    SettingSwitch* batterySwitch() const { return switch_; }
    QLabel* header() const { return header_; }
    QLabel* pairingText() const { return pairingText_; }
    QLabel* chargingText() const { return chargingText_; }
    QPushButton* batteryFaultButton() const { return faultButton_; }
    // The colours the icons show (or turn to while they animate).
    QColor pairingTint() const;
    QColor batteryTint() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();

    std::shared_ptr<TrackingStatusViewModel> viewModel_;
    std::function<void(const std::vector<FaultInfo>&)> onBatteryFaultClicked_;
    SettingSwitch* switch_;
    QLabel* header_ = nullptr;
    QWidget* secondRow_;
    QLabel* pairingIcon_;
    QLabel* pairingText_;
    QLabel* batteryIcon_;
    QPushButton* faultButton_;
    QLabel* chargingText_;
    // What was shown last, to animate only real changes.
    bool shownPaired_ = false;
    bool shownFault_ = false;
    bool shownBatteryOn_ = false;
    bool shownOnce_ = false;
    double pairedLevel_ = 0;
};

}  // namespace quiven
