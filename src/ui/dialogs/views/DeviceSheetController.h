// What the rename and change-password sheets share: the device they act on, the container when
// they act on one (absent for the device itself) and the driver client, the name of what they
// act on, and a Cancel button that ends the sheet (for a sheet that shows the summary pane; one
// that draws its own form brings its own). Main thread.
#pragma once

#include "ui/kit/SummaryViewController.h"

#include <memory>
#include <optional>
#include <string>

namespace quiven {

class DriverClient;

class DeviceSheetController : public SummaryViewController {
public:
    std::string fguid;
    std::optional<std::string> nguid;
    std::shared_ptr<DriverClient> dataSource;

protected:
    explicit DeviceSheetController(QWidget* parent = nullptr);
    // The container's display name when nguid is set, else the device's; the GUID without a
    // driver client.
    QString targetName() const;
};

}  // namespace quiven
