/*
 * Pins the exact strings and numbers of three small shared types against tables of literal cases.
 * Tab names are checked in both directions, environment names in one, and temperatures within a
 * tolerance of 1e-9. The tests share no state.
 */
#include "foundation/NavigationTab.h"
#include "foundation/NetworkEnvironment.h"
#include "foundation/Temperature.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

using namespace quiven;

TEST(NavigationTab, RawValuesRoundTripExactly)
{
    const std::pair<NavigationTab, const char*> tabs[] = {{NavigationTab::usage, "usage"},
                                                          {NavigationTab::status, "status"},
                                                          {NavigationTab::preferences, "preferences"},
                                                          {NavigationTab::update, "update"},
                                                          {NavigationTab::account, "account"}};
    for (const auto& [tab, text] : tabs) {
        EXPECT_EQ(rawValue(tab), text);
        EXPECT_EQ(navigationTab(text), tab);
    }
    // The lookup is an exact match: a capital letter, a trailing space or an empty text gives
    // nullopt, not the nearest tab.
    for (const char* wrong : {"Usage", "status ", "", "label"})
        EXPECT_EQ(navigationTab(wrong), std::nullopt) << wrong;
}

TEST(NetworkEnvironment, Names)
{
    EXPECT_EQ(name(NetworkEnvironment::development), "development");
    EXPECT_EQ(name(NetworkEnvironment::beta), "beta");
    EXPECT_EQ(name(NetworkEnvironment::official), "official");
    EXPECT_EQ(name(NetworkEnvironment::internal), "internal");
}

TEST(Temperature, KelvinToCelsius)
{
    // The offset is 273.15, so 318 gives 44.85. The values 0 and 65535 are the ends of uint16_t.
    const std::pair<uint16_t, double> cases[] = {{0, -273.15}, {273, -0.15}, {318, 44.85}, {65535, 65261.85}};
    for (const auto& [kelvin, celsius] : cases)
        EXPECT_NEAR(kelvin_to_celsius(kelvin), celsius, 1e-9) << kelvin;
}
