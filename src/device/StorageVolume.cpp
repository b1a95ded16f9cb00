#include "device/StorageVolume.h"

namespace quiven {

StorageVolume::StorageVolume(std::string mediaUUID_, std::optional<std::string> volName_,
                             std::optional<std::string> volKind_, std::optional<std::string> volPath_,
                             platform::iokit::io_object_t volMedia_)
    : mediaUUID(std::move(mediaUUID_)),
      volName(std::move(volName_)),
      volKind(std::move(volKind_)),
      volPath(std::move(volPath_)),
      volMedia(volMedia_)
{
}

void StorageVolume::setIcon() {}

}  // namespace quiven
