// The recovery-firmware backup and restore sheet of a device: in the recovery firmware
// (dfuBoot) it restores the device's firmware, otherwise it backs up its recovery firmware. The
// sheet names the device and what it does; running the backup or restore is its full content,
// still to come. Main thread.
#pragma once

#include "ui/kit/SummaryViewController.h"

#include <memory>
#include <string>

class QDialog;

namespace quiven {

class DriverClient;

class DFUBackupRestoreController : public SummaryViewController {
public:
    explicit DFUBackupRestoreController(QWidget* parent = nullptr);

    // Registers the scene (storyboard backupRestoreController, scene backupRestoreWindowController).
    static void registerScene();
    // The sheet's window (owned by the caller, with its controller) for the device, its texts
    // prepared for the device's recovery-firmware state (false when unknown); none when the
    // scene cannot be built.
    static QDialog* makeSheetWindow(const std::string& fguid, std::shared_ptr<DriverClient> dataSource);

    std::string fguid;
    std::shared_ptr<DriverClient> dataSource;
    bool dfuBoot = false;

private:
    void refresh() override;
};

}  // namespace quiven
