// Device temperatures come in kelvin as unsigned 16-bit values.
#pragma once

#include <cstdint>

// Degrees Celsius of a temperature in kelvin: the value minus 273.15. Cannot fail.
double kelvin_to_celsius(uint16_t kelvin);

// Kelvin of a whole temperature in degrees Celsius: round(celsius + 273.15), clamped to the
// 16-bit range, so that a temperature below absolute zero gives 0 instead of wrapping round to a
// hot one, and whole degrees read back with kelvin_to_celsius give the same kelvin. Cannot fail.
uint16_t celsius_to_kelvin(int16_t celsius);
