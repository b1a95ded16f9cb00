// The action of an erase or delete confirmation window, with the display name it shows, and the
// identifier that keeps one such window per action and target.
#pragma once

#include "deviceapi/LocalizedError.h"
#include "foundation/DeviceType.h"
#include "ui/dialogs/DestructiveActionDone.h"

#include <optional>
#include <string>
#include <string_view>

namespace quiven {

class DestructiveActionType {
public:
    enum class Case { eraseOrphan, eraseDevice, deleteContainer };

    // The device's display name.
    static DestructiveActionType eraseOrphan(std::string name) { return {Case::eraseOrphan, std::move(name), {}}; }
    static DestructiveActionType eraseDevice(std::string name, std::optional<DeviceType> deviceType)
    {
        return {Case::eraseDevice, std::move(name), deviceType};
    }
    // The container's display name.
    static DestructiveActionType deleteContainer(std::string name)
    {
        return {Case::deleteContainer, std::move(name), {}};
    }

    Case kind() const { return case_; }
    const std::string& name() const { return name_; }
    // Only an erase of a device carries one.
    const std::optional<DeviceType>& deviceType() const { return deviceType_; }
    // The case's name: "eraseOrphan", "eraseDevice", "deleteContainer".
    std::string_view rawValue() const;

    // The texts of the confirmation, localised; a name stands between its opening and closing quotation marks.
    // The title line, with the carried name.
    std::string viewTitle() const;
    // The warning paragraph.
    std::string viewSubtitle() const;
    // The confirmation toggle's label.
    std::string confirmText() const;
    // The title of the button that starts the action.
    std::string buttonTitle() const;
    // What a success reports; none for a deletion, which closes without an alert.
    std::optional<DestructiveActionDone> doneTexts() const;
    // What a failure reports: the carried name (erase and delete) and the error's text.
    std::string failedText(const LocalizedError& error) const;

    bool operator==(const DestructiveActionType&) const = default;

private:
    DestructiveActionType(Case c, std::string name, std::optional<DeviceType> deviceType)
        : case_(c), name_(std::move(name)), deviceType_(deviceType)
    {
    }
    Case case_;
    std::string name_;
    std::optional<DeviceType> deviceType_;
};

// fguid + "-" + nguid (empty when absent) + "-" + the action's raw value; the carried name and
// device type take no part in it.
std::string destructiveActionIdentifier(const std::string& fguid, const std::optional<std::string>& nguid,
                                        const DestructiveActionType& actionType);

}  // namespace quiven
