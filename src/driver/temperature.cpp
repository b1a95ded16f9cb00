#include "driver/temperature.h"

double kelvin_to_celsius(uint16_t kelvin) { return double(kelvin) - 273.15; }
