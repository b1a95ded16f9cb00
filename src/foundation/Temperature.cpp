/*
 * Shifts whole kelvin to the Celsius scale: 300 gives 26.85.
 */
#include "foundation/Temperature.h"

namespace quiven {

double kelvin_to_celsius(uint16_t kelvin)
{
    return static_cast<double>(kelvin) - 273.15;
}

}  // namespace quiven
