// The container usage view: the table of a device's containers. It shows the devices of its
// data source, the driver client, which it holds weakly: whoever owns the client sets it before
// the table shows a row and keeps it while rows can be clicked. Main thread.
//
// So far its content is the displayed device's name and container count; the capacity bar and
// the table come with the usage view itself.
#pragma once

#include "common/shell/Injectable.h"
#include "ui/kit/SummaryViewController.h"

#include <memory>
#include <optional>
#include <string>

namespace quiven {

class Container;
class DriverClient;

class UsageController : public SummaryViewController, public Injectable {
public:
    explicit UsageController(QWidget* parent = nullptr);

    // Registers the usage scene (storyboard usageController, scene usageController).
    static void registerScene();

    // Stores the registry and takes the driver client from it as the data source.
    void inject(const std::shared_ptr<Container>& container) override;

    // None once the client is gone.
    std::shared_ptr<DriverClient> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<DriverClient> dataSource) { dataSource_ = std::move(dataSource); }

    // The GUID of the device the view shows; none shows the first connected device.
    std::optional<std::string> currentlyDisplayed;
    // The device shown now: currentlyDisplayed while it is connected, else the first connected
    // device; none without one.
    std::optional<std::string> displayedDevice() const;

    // Re-reads the displayed device and rebuilds the view.
    void refresh() override;
    // Opens the New Container sheet for the displayed device on the view's window; nothing (logged)
    // without a device, a window or the sheet's scene.
    void addButtonClicked();
    // True when a device is displayed and it does not run its recovery firmware.
    bool canCreateContainer() const;
    // Closes the popover of every piece of the capacity bar (none are open without the bar).
    void closeBarPopovers();

    // The window the view is shown in, which takes the view's sheets; none while the view is not
    // shown.
    QWidget* viewWindow() const;

private:
    std::shared_ptr<Container> container_;
    std::weak_ptr<DriverClient> dataSource_;
};

}  // namespace quiven
