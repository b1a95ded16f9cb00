// The gallery's pages of the kit's device pieces and sheets: the device list's rows and the
// licence-agreement sheet.
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

namespace quiven::gallery {

std::unique_ptr<QWidget> deviceListPage();
std::unique_ptr<QWidget> licenseSheetPage();

}  // namespace quiven::gallery
