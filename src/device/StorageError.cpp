#include "device/StorageError.h"

#include <array>

namespace quiven {

namespace {

struct StorageErrorText {
    const char* key;
    const char* english;
};

// In the order of the cases; "%@" stands for the name.
constexpr std::array<StorageErrorText, 7> kStorageErrorTexts = {{
    {"STORAGE_UNMOUNT_FAILED", "Failed to unmount volume \u201c%@.\u201c"},
    {"STORAGE_EJECT_FAILED", "Failed to eject device \u201c%@.\u201c"},
    {"STORAGE_MOUNT_FAILED", "Failed to mount volume \u201c%@.\u201c"},
    {"STORAGE_IMPORT_FAILED", "Failed to import container \u201c%@.\u201c"},
    {"STORAGE_NO_SELF", "no device object"},
    {"STORAGE_NO_MEDIA", "no media object"},
    {"STORAGE_NO_DISK", "no disk object"},
}};

}  // namespace

std::string_view StorageError::code() const { return kStorageErrorTexts[static_cast<size_t>(case_)].key; }

std::string StorageError::localizedDescription() const
{
    std::string text = kStorageErrorTexts[static_cast<size_t>(case_)].english;
    if (auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, name_);
    return text;
}

}  // namespace quiven
