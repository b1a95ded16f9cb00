// The portable model's activity indicator panel: the switch, and a row with the indicator (a
// white dot while it blinks on reads and writes, a grey ring while it stays dimmed) and what the
// setting does. Over an ActivityStatusModel; each time the panel comes into view it shows the
// device's cached setting.
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

class QLabel;

namespace quiven {

class ActivityStatusModel;
class SettingSwitch;

// The indicator: the white dot's opacity is the level, the grey ring's one minus the level.
class ActivityIndicatorDot : public QWidget {
public:
    explicit ActivityIndicatorDot(QWidget* parent = nullptr);
    double level() const { return level_; }
    void setLevel(double level);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double level_ = 0;
};

class ActivityStatusView : public QWidget {
public:
    explicit ActivityStatusView(std::shared_ptr<ActivityStatusModel> model, QWidget* parent = nullptr);
    ~ActivityStatusView() override;

    const std::shared_ptr<ActivityStatusModel>& model() const { return model_; }
    SettingSwitch* activitySwitch() const { return switch_; }
    QLabel* header() const { return header_; }
    QLabel* description() const { return description_; }
    ActivityIndicatorDot* indicator() const { return indicator_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();

    std::shared_ptr<ActivityStatusModel> model_;
    SettingSwitch* switch_;
    QLabel* header_ = nullptr;
    ActivityIndicatorDot* indicator_;
    QLabel* description_;
    bool shownOnce_ = false;
    bool shownOn_ = false;
};

}  // namespace quiven
