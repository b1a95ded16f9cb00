/*
 * Turns a StorageError into its code and its text by using the case's numeric value as the index
 * into one table, so a case that is added or moved needs its row added or moved with it.
 */
#include "device/StorageError.h"

#include "deviceapi/ErrorText.h"

#include <array>

namespace quiven {

namespace {

// In the order of the cases; "%@" stands for the name.
constexpr std::array<ErrorText, 7> kStorageErrorTexts = {{
    {"STORAGE_UNMOUNT_FAILED", "Failed to unmount volume \u201c%@.\u201d", "failed to unmount"},
    {"STORAGE_EJECT_FAILED", "Failed to eject device \u201c%@.\u201d", "failed to eject"},
    {"STORAGE_MOUNT_FAILED", "Failed to mount volume \u201c%@.\u201d", "failed to mount"},
    {"STORAGE_IMPORT_FAILED", "Failed to import container \u201c%@.\u201d", "failed to import container"},
    {"STORAGE_NO_SELF", "no device object", "no device object"},
    {"STORAGE_NO_MEDIA", "no media object", "no media object"},
    {"STORAGE_NO_DISK", "no disk object", "no disk object"},
}};

}  // namespace

std::string_view StorageError::code() const { return kStorageErrorTexts[static_cast<size_t>(case_)].key; }

std::string StorageError::localizedDescription() const
{
    // For noDisk, index 6, the name is empty and the row has no "%@" to put it in.
    return kStorageErrorTexts[static_cast<size_t>(case_)].text({name_});
}

}  // namespace quiven
