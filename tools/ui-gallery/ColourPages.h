// The gallery's pages of the application's colours: the container palette with the named
// colours, and the gradients that devices and containers take from it.
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

namespace quiven::gallery {

std::unique_ptr<QWidget> palettePage();
std::unique_ptr<QWidget> gradientsPage();

}  // namespace quiven::gallery
