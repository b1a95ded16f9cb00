#include "ui/kit/KitFont.h"

namespace quiven::kit {

QFont font(const QuivenFont& face) { return face.nsFont(); }

}  // namespace quiven::kit
