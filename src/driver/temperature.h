// Device temperatures come in kelvin as unsigned 16-bit values.
#pragma once

#include <cstdint>

// Degrees Celsius of a temperature in kelvin: the value minus 273.15. Cannot fail.
double kelvin_to_celsius(uint16_t kelvin);
