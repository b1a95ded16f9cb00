// The gallery's pages of the kit's windows, popovers, animations, small views and controls,
// progress bar, rich text and background.
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

namespace quiven::gallery {

std::unique_ptr<QWidget> customWindowPage();
std::unique_ptr<QWidget> popoversPage();
std::unique_ptr<QWidget> animatorPage();
std::unique_ptr<QWidget> smallViewsPage();
std::unique_ptr<QWidget> smallControlsPage();
std::unique_ptr<QWidget> progressPage();
std::unique_ptr<QWidget> richTextPage();
std::unique_ptr<QWidget> backgroundPage();

}  // namespace quiven::gallery
