// The platform's named colours in the dark appearance, read from the application's palette, and
// the fixed greys of popovers.
#pragma once

#include <QtGui/QColor>

namespace quiven::kit {

QColor separatorColor();
QColor darkGrayColor();
QColor controlTextColor();
QColor textColor();
QColor grayColor();
QColor textBackgroundColor();

// Red, green and blue 0.275, opaque: behind the platform popovers that show a popover view.
QColor popoverGray();
// The same grey, behind a popover window's frame.
QColor popoverFrameGray();

}  // namespace quiven::kit
