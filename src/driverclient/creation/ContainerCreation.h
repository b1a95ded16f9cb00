// Makes a new container on a device: has the device create it, finds the GUID of its disk, backs
// up its keys through the main window and formats it; a container that could not be formatted is
// of no use to anyone and is deleted again, with what the keychain kept for it. The New Container
// sheet and the device set-up each wrap their own steps around it. Main thread.
#pragma once

#include "deviceapi/LocalizedError.h"
#include "device/NewContainer.h"

#include <QCoroTask>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quiven {

class DriverClient;

struct ContainerCreation {
    // The device, and the container it is asked to make.
    std::string fguid;
    NewContainer container;

    // When the keys are backed up: beside the format, the creation ending once both have; or
    // after a format that succeeded, on its own, the creation not waiting for it.
    enum class Backup { besideFormat, afterFormat };
    Backup backup = Backup::besideFormat;
    // The password was just typed as the device's: every container of the device is backed up
    // with it, not only the new one.
    bool backUpEveryContainer = false;
    // Main thread, once the new container's GUID is known, before the backup and the format
    // start; the creation goes on when it returns.
    std::function<void(const std::string& nguid)> created;
    // The name the creation's log lines go under (a failed format, a failed deletion, no main
    // window for the backup); without one the creation writes none.
    std::optional<std::string> logName;
};

struct ContainerCreationFailure {
    // The device refused or failed the creation; no disk or no GUID came for the new container
    // (it stays on the device); or the format failed (the container is deleted again).
    enum class Step { create, disk, format };
    Step step;
    // The driver client's error; containerDNE at the disk step.
    LocalizedError error;
};

// The new container's GUID, or the step that failed and why.
QCoro::Task<std::expected<std::string, ContainerCreationFailure>> createContainer(std::shared_ptr<DriverClient> client,
                                                                                  ContainerCreation creation);

}  // namespace quiven
