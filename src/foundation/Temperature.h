// Device temperatures come in kelvin as unsigned 16-bit values; the conversion lives with the
// driver library's dumpers, which need it without the rest of the foundation.
#pragma once

#include "driver/temperature.h"

namespace quiven {

using ::kelvin_to_celsius;

}  // namespace quiven
