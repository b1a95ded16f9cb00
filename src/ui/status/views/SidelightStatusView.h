// The portable model's label illumination panel: the switch and what it does. Over a
// SidelightStatusModel; each time the panel comes into view it shows the device's cached
// setting. Nothing in it is animated but the switch's knob.
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

class QLabel;

namespace quiven {

class SettingSwitch;
class SidelightStatusModel;

class SidelightStatusView : public QWidget {
public:
    explicit SidelightStatusView(std::shared_ptr<SidelightStatusModel> model, QWidget* parent = nullptr);
    ~SidelightStatusView() override;

    const std::shared_ptr<SidelightStatusModel>& model() const { return model_; }
    SettingSwitch* sidelightSwitch() const { return switch_; }
    QLabel* header() const { return header_; }
    QLabel* description() const { return description_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<SidelightStatusModel> model_;
    SettingSwitch* switch_;
    QLabel* header_ = nullptr;
    QLabel* description_;
};

}  // namespace quiven
