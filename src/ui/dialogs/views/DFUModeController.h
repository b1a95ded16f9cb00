// The Firmware Recovery mode window: tells the user that a device runs its recovery firmware.
// While it is open the application delegate's dfuWindowOpen is true. Main thread.
#pragma once

#include "ui/kit/ViewController.h"

#include <memory>
#include <string>

namespace quiven {

class DriverClient;
class SummaryPane;
class WindowController;

class DFUModeController : public ViewController {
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

    QString headline() const;
    QString detail() const;

private:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void refresh();

    SummaryPane* pane_ = nullptr;
    bool markedOpen_ = false;
};

}  // namespace quiven
