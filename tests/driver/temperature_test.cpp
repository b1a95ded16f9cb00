// Whole degrees Celsius to kelvin: rounded, clamped at absolute zero, and the inverse of the
// kelvin reading for every temperature a signed 16-bit Celsius value can hold.
#include "driver/temperature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

TEST(Temperature, CelsiusToKelvin)
{
    const std::pair<int16_t, uint16_t> cases[] = {{25, 298}, {0, 273}, {-273, 0}, {-274, 0}, {-300, 0},
                                                  {-32768, 0}, {32767, 33040}};
    for (const auto& [celsius, kelvin] : cases)
        EXPECT_EQ(celsius_to_kelvin(celsius), kelvin) << celsius;
}

TEST(Temperature, CelsiusToKelvinUndoesTheKelvinReading)
{
    for (int k = 0; k <= 33040; ++k) {
        const auto celsius = int16_t(std::lround(kelvin_to_celsius(uint16_t(k))));
        ASSERT_EQ(celsius_to_kelvin(celsius), k);
    }
}
