// Device temperatures come in kelvin as unsigned 16-bit values.
#pragma once

#include <cstdint>

namespace quiven {

// The temperature in degrees Celsius: the value minus 273.15.
double kelvin_to_celsius(uint16_t kelvin);

}  // namespace quiven
