// The Status tab's controller: one attached device at a time. So far it shows the device's name,
// model, firmware and whether it runs its recovery firmware. Main thread.
#pragma once

#include "ui/kit/SummaryViewController.h"

#include <memory>
#include <optional>
#include <string>

namespace quiven {

class DriverClient;

class StatusController : public SummaryViewController {
public:
    explicit StatusController(QWidget* parent = nullptr);

    // Registers the status scene (storyboard statusController, scene statusController).
    static void registerScene();

    // Held weakly.
    std::shared_ptr<DriverClient> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<DriverClient> dataSource);

    // The GUID of the device the tab shows; none shows the first connected device. Setting it
    // redraws the tab.
    const std::optional<std::string>& currentlyDisplayed() const { return currentlyDisplayed_; }
    void setCurrentlyDisplayed(std::optional<std::string> fguid);

    // Re-reads the shown device.
    void refresh() override;

private:
    std::weak_ptr<DriverClient> dataSource_;
    std::optional<std::string> currentlyDisplayed_;
};

}  // namespace quiven
