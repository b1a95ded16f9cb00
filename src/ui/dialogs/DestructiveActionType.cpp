/*
 * Supplies the wording for each destructive action, chosen by a switch on the case in every
 * method. Title, subtitle, confirmation and button text describe the action beforehand; afterwards
 * the view model takes either the done texts or the failed text for its alert. Texts that mention
 * the target insert the stored name at their placeholder. A separate function joins device,
 * container and action into one identifier.
 */
#include "ui/dialogs/DestructiveActionType.h"

namespace quiven {

// These strings become the last part of the identifier built below, so changing one changes the
// identifiers too.
std::string_view DestructiveActionType::rawValue() const
{
    switch (case_) {
    case Case::eraseOrphan: return "eraseOrphan";
    case Case::eraseDevice: return "eraseDevice";
    case Case::deleteContainer: return "deleteContainer";
    }
    // Only a value outside the cases above gets here; the return gives that path a defined, empty
    // result.
    return {};
}

// Both separators are written even without a container: device "F1" and eraseDevice give
// "F1--eraseDevice", while container "N2" and deleteContainer give "F1-N2-deleteContainer". A
// missing nguid and an empty one therefore give the same identifier.
std::string destructiveActionIdentifier(const std::string& fguid, const std::optional<std::string>& nguid,
                                        const DestructiveActionType& actionType)
{
    std::string id = fguid;
    id += '-';
    id += nguid.value_or("");
    id += '-';
    id += actionType.rawValue();
    return id;
}

}  // namespace quiven

#include "foundation/L10n.h"

namespace quiven {

// The name replaces %@, so a device called "Studio" is asked about in curly quotes as Secure Erase
// device “Studio”. A translation has to keep the placeholder or the name is lost.
std::string DestructiveActionType::viewTitle() const
{
    switch (case_) {
    case Case::eraseOrphan:
        return L10n::text("ERASE_ORPHAN_VIEW_TITLE",
                          "Erase orphaned SSDs on device \u201C%@\u201D for use as spares in the storage pool?", "",
                          {name_});
    case Case::eraseDevice:
        return L10n::text("ERASE_DEVICE_VIEW_TITLE",
                          "Secure Erase device \u201C%@\u201D, deleting all its containers and encryption keys?", "",
                          {name_});
    case Case::deleteContainer:
        return L10n::text("DELETE_CONTAINER_VIEW_TITLE", "Delete container \u201C%@\u201D and remove its encryption key?",
                          "", {name_});
    }
    return {};
}

// These texts have no placeholder, so no argument list is passed; the name appears in the title
// only.
std::string DestructiveActionType::viewSubtitle() const
{
    switch (case_) {
    case Case::eraseOrphan:
        return L10n::text("ERASE_ORPHAN_VIEW_SUBTITLE",
                          "Orphaned SSDs contain data unassociated with this "
                          "device\u2019s storage pool, and cannot be accessed. To use an SSD "
                          "as a spare, it must be erased of all its data and reformatted. "
                          "This action cannot be undone.",
                          "");
    case Case::eraseDevice:
        return L10n::text("ERASE_DEVICE_VIEW_INFO",
                          "Erasing a device deletes all containers, including their data, "
                          "metadata, and encryption keys. Only continue if everything is backed up and "
                          "verified or safe to permanently destroy. This action will render all content "
                          "unrecoverable, and cannot be undone.",
                          "");
    case Case::deleteContainer:
        return L10n::text("DELETE_CONTAINER_VIEW_SUBTITLE",
                          "Deleting a container removes its data, metadata, "
                          "and encryption key. Only proceed if this container is backed "
                          "up and verified or safe to destroy permanently. This action "
                          "will render this container\u2019s content unrecoverable, "
                          "and cannot be undone.",
                          "");
    }
    return {};
}

std::string DestructiveActionType::confirmText() const
{
    switch (case_) {
    case Case::eraseOrphan:
        return L10n::text("ERASE_ORPHAN_VIEW_CONFIRM", "I understand this erases all data on orphaned SSDs", "");
    case Case::eraseDevice:
        return L10n::text("ERASE_DEVICE_VIEW_CONFIRM", "I understand this erases all data on the device", "");
    case Case::deleteContainer:
        return L10n::text("DELETE_CONTAINER_VIEW_CONFIRM", "I understand this erases the container and its data", "");
    }
    return {};
}

std::string DestructiveActionType::buttonTitle() const
{
    switch (case_) {
    case Case::eraseOrphan: return L10n::text("ERASE_ORPHAN_BUTTON", "Erase", "");
    case Case::eraseDevice: return L10n::text("ERASE_DEVICE_BUTTON", "Secure Erase", "");
    case Case::deleteContainer: return L10n::text("DELETE_CONTAINER_BUTTON", "Delete", "");
    }
    return {};
}

// None means that success needs no words of its own: showOutcome then marks the action done
// without an alert, unless there is a follow-up to tell.
std::optional<DestructiveActionDone> DestructiveActionType::doneTexts() const
{
    switch (case_) {
    case Case::eraseOrphan:
        return DestructiveActionDone{
            L10n::text("ERASE_ORPHAN_DONE", "All orphaned SSDs have been erased and added to the storage pool.", ""),
            std::nullopt};
    // The braces give the local variable its own scope; without them the jump to the next case
    // label would cross its initialization, which C++ does not allow.
    case Case::eraseDevice: {
        DestructiveActionDone done{L10n::text("ERASE_DEVICE_DONE", "Device \u201C%@\u201D has been erased.", "", {name_}),
                                   std::nullopt};
        // Only the desktop model comes back in Firmware Recovery mode after an erase.
        if (deviceType_ == DeviceType::dorvex)
            done.information = L10n::text("ERASE_DEVICE_DONE_INFO",
                                          "To resume normal device operation, disable Firmware Recovery mode by "
                                          "pressing the Firmware Recovery mode button and then restart the device.",
                                          "");
        return done;
    }
    case Case::deleteContainer: return std::nullopt;
    }
    return std::nullopt;
}

// The arguments fill the placeholders in order, name first and reason second: "Studio" and
// "Timeout" give Failed to erase device “Studio”: Timeout. The orphan text has one placeholder and
// so gets the reason alone.
std::string DestructiveActionType::failedText(const LocalizedError& error) const
{
    const std::string reason = error.localizedDescription();
    switch (case_) {
    case Case::eraseOrphan: return L10n::text("ERASE_ORPHAN_FAILED", "Failed to erase orphaned SSDs: %@", "", {reason});
    case Case::eraseDevice:
        return L10n::text("ERASE_DEVICE_FAILED", "Failed to erase device \u201C%@\u201D: %@", "", {name_, reason});
    case Case::deleteContainer:
        return L10n::text("DELETE_CONTAINER_FAILED", "Failed to delete container \u201C%@\u201D: %@", "", {name_, reason});
    }
    return {};
}

}  // namespace quiven
