// The Firmware Recovery mode window: names a device that runs its recovery firmware and offers
// the support article, an update check at once, or nothing for now. While it is open the
// application delegate's dfuWindowOpen is true, so that an update the check finds is not shown
// over it. Main thread.
#pragma once

#include "ui/kit/ViewController.h"

#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace quiven {

class DriverClient;
class WindowController;

class DFUModeController : public ViewController {
public:
    explicit DFUModeController(QWidget* parent = nullptr);
    ~DFUModeController() override;

    // Registers the scene (storyboard recoveryModeController, scene recoveryModeWindowController).
    static void registerScene();

    // The window controller of the scene (owned with its window by the caller) with the GUID and
    // the driver client set on its controller, to be begun as a sheet; marks the Firmware Recovery
    // window open. None, with nothing changed, when the scene cannot be built.
    static WindowController* makeWindowController(const std::string& fguid, std::weak_ptr<DriverClient> dataSource);

    const std::string dfuModeTitleFmt;
    QLabel* dfuExplainer = nullptr;
    std::weak_ptr<DriverClient> dataSource;
    std::string fguid;

    QPushButton* moreInfoButton = nullptr;
    QPushButton* updateLaterButton = nullptr;
    QPushButton* updateNowButton = nullptr;

    void moreInfoButtonClicked();
    void updateLaterButtonClicked();
    void updateNowButtonClicked();

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    // Clears dfuWindowOpen when this window set it.
    void markClosed();

    bool markedOpen_ = false;
};

}  // namespace quiven
