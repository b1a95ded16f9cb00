// The gallery's page of the usage table's container type cell.
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

namespace quiven::gallery {

std::unique_ptr<QWidget> usageFaultRowPage();

}  // namespace quiven::gallery
