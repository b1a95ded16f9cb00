// The platform's named colours in the dark appearance, read from the application's palette, and
// the fixed greys of popovers.
#pragma once

#include <QtGui/QColor>

#include <cstddef>
#include <vector>

namespace quiven::kit {

QColor separatorColor();
QColor darkGrayColor();
QColor controlTextColor();
QColor textColor();
QColor grayColor();
QColor textBackgroundColor();
// The dark appearance's secondary text (white at 55 %) and its blue (the colour of links in text).
QColor secondaryLabelColor();
QColor systemBlueColor();
// The dark appearance's standard red: error texts.
QColor systemRedColor();
// The dark appearance's standard green.
QColor systemGreenColor();

// Red, green and blue 0.275, opaque: behind the platform popovers that show a popover view.
QColor popoverGray();
// The same grey, behind a popover window's frame.
QColor popoverFrameGray();

// The accent purple (also entry 7 of the container palette) and its translucent form.
QColor accentPurple();
QColor accentPurpleTranslucent();
// The two colours of the usage bar's parity piece.
QColor parityGradientDark();
QColor parityGradientLight();

// The 66 colours that devices and containers take their gradients from: six hue groups (purple,
// lime, cyan, orange, yellow, pink) of eleven shades each, from dark and saturated (shade 0) to
// light and pale (shade 10); entry = group x size + shade. Made once, on first use.
const std::vector<QColor>& containerPalette();
inline constexpr std::size_t paletteGroupCount = 6;
inline constexpr std::size_t paletteGroupSize = 11;
inline constexpr std::size_t paletteVariantCount = 4;

// A device's two colours by its place in the display order (from 0): shades 3 and 7 of group
// position mod 6.
std::vector<QColor> deviceGradient(std::size_t position);
// A container's two colours by its place in its list (from 0). In the view of all devices a
// container shows its device's gradient, so `position` is then the device's place and the
// answer is deviceGradient(position). Otherwise the group cycles with the position, and each
// round of six moves both shades: by 0, +1, -2, +3, then again from 0.
std::vector<QColor> containerGradient(std::size_t position, bool allDevices);

}  // namespace quiven::kit
