/*
 * Converts between kelvin and Celsius.
 */
#include "driver/temperature.h"

#include <algorithm>
#include <cmath>

double kelvin_to_celsius(uint16_t kelvin) { return double(kelvin) - 273.15; }

uint16_t celsius_to_kelvin(int16_t celsius)
{
    // 25 gives 298; -300 gives -27, clamped to 0.
    const double kelvin = std::round(double(celsius) + 273.15);
    return uint16_t(std::clamp(kelvin, 0.0, 65535.0));
}
