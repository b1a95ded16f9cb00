// The applications' dark appearance: the Fusion style with a palette drawn from the colour
// vocabulary.
#pragma once

#include <QtGui/QPalette>

namespace quiven::kit {

QPalette darkPalette();
// Sets the kit's style (Fusion with its menu drawing) and the dark palette on the running application.
void applyDarkPalette();

}  // namespace quiven::kit
