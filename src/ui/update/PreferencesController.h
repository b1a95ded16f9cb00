// The settings view's controller. So far it holds the manual update check: a Check Now button and
// the check's state. Main thread.
#pragma once

#include "ui/kit/ViewController.h"

#include <memory>

class QLabel;
class QPushButton;

namespace quiven {

class DriverClient;

class PreferencesController : public ViewController {
public:
    explicit PreferencesController(QWidget* parent = nullptr);

    // Registers the settings scene (storyboard settingsController, scene settingsController).
    static void registerScene();

    // Held weakly.
    std::shared_ptr<DriverClient> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<DriverClient> dataSource) { dataSource_ = std::move(dataSource); }

    // The Check Now button's action: a manual update check (the sender is not used). While one
    // runs, another is not started.
    void generalCheckNowClicked(QObject* sender = nullptr);

    bool isChecking() const { return checking_; }
    // How many checks this controller has started.
    int checksStarted() const { return checksStarted_; }
    QString statusText() const;
    QString lastCheckText() const;

private:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void showLastCheck();

    std::weak_ptr<DriverClient> dataSource_;
    bool checking_ = false;
    int checksStarted_ = 0;
    QLabel* status_ = nullptr;
    QLabel* lastCheck_ = nullptr;
    QPushButton* checkNow_ = nullptr;
};

}  // namespace quiven
