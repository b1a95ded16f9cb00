// The gallery's pages of the kit's tables: a device list, a usage table and the two headers.
#pragma once

#include "GalleryPages.h"

namespace quiven::gallery {

std::unique_ptr<QWidget> tableDevicesPage();
std::unique_ptr<QWidget> tableUsagePage();
std::unique_ptr<QWidget> tableHeadersPage();

}  // namespace quiven::gallery
