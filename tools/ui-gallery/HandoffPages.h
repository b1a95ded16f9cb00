// The gallery's page of the hand-over sessions window's rows: every row body.
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

namespace quiven::gallery {

std::unique_ptr<QWidget> handoffPage();

}  // namespace quiven::gallery
