// The Firmware Recovery mode window: tells the user that a device runs its recovery firmware.
// While it is open the application delegate's dfuWindowOpen is true. Main thread.
#pragma once

#include "ui/kit/SummaryViewController.h"

#include <memory>
#include <string>

namespace quiven {

class DriverClient;
class WindowController;

class DFUModeController : public SummaryViewController {
public:
    explicit DFUModeController(QWidget* parent = nullptr);
    ~DFUModeController() override;

    // Registers the scene (storyboard recoveryModeController, scene recoveryModeWindowController).
    static void registerScene();

    // The window controller of the scene (owned with its window by the caller) with the GUID and
    // the driver client set on its controller, to be begun as a sheet; marks the Firmware Recovery
    // window open. None when the scene cannot be built.
    static WindowController* makeWindowController(const std::string& fguid, std::weak_ptr<DriverClient> dataSource);

    std::string fguid;
    std::weak_ptr<DriverClient> dataSource;

private:
    void refresh() override;

    bool markedOpen_ = false;
};

}  // namespace quiven
