// The stand-in device's statistics and text pages that the diagnostic capture reads, through the
// user client as the driver path reads them: each JSON page is one object, each text page plain
// UTF-8, both read the same in any piece size; `settings.badText` spoils the named ones.
#include "DeviceClient.h"

#include "sim/server/Harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kDiagnosedDevice = "5A10C3E2D4B60001-00A0B1-0000DE0001";

struct DiagnosticPage {
    uint8_t lid;
    const char* name;
    bool json;
};

const DiagnosticPage kDiagnosticPages[] = {
    {0xC3, "kernel_stats", true}, {0xC5, "host_port_stats", true}, {0xC6, "ctlr_port_stats", true},
    {0xC7, "host_ns_stats", true}, {0xC8, "ctlr_ns_stats", true},   {0xCD, "cpu", true},
    {0xD4, "udev_stats", true},    {0xE3, "nsstat", true},          {0xE5, "pcie_info", true},
    {0xE9, "media", true},         {0xD6, "mem", false},            {0xDB, "fault", false},
    {0xE1, "fwlist", false},
};

// Whether the bytes are well-formed UTF-8 (no stray continuation, no cut-off sequence).
bool wellFormedUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += n;
    }
    return true;
}

class DiagnosticPages : public ::testing::Test {
protected:
    void start(const std::function<void(nlohmann::json&)>& edit = {})
    {
        nlohmann::json scenario = sim::loadScenario(sim::scenarioPath());
        if (edit)
            edit(scenario);
        harness = sim::Harness::start({.scenario = scenario});
        ASSERT_TRUE(harness);
    }
    std::string read(uint8_t lid, uint32_t piece = 16384)
    {
        DeviceClient dc(kDiagnosedDevice);
        EXPECT_TRUE(dc.ok());
        auto page = dc.logPage(1, lid, piece);
        EXPECT_TRUE(page) << int(lid);
        return page ? std::string(page->begin(), page->end()) : std::string();
    }
    std::unique_ptr<sim::Harness> harness;
};

TEST_F(DiagnosticPages, EachPageIsWellFormedAndReadsTheSameInAnyPieceSize)
{
    start();
    for (const auto& p : kDiagnosticPages) {
        SCOPED_TRACE(p.name);
        const std::string whole = read(p.lid);
        ASSERT_FALSE(whole.empty());
        EXPECT_TRUE(wellFormedUtf8(whole));
        if (p.json) {
            EXPECT_TRUE(nlohmann::json::parse(whole, nullptr, false).is_object());
        }
        EXPECT_EQ(read(p.lid, 16), whole);
    }
    // The fault text lists the model's faults; without any it says so.
    EXPECT_EQ(read(0xDB), "no faults\n");
}

TEST_F(DiagnosticPages, PagesNamedInBadTextAreInvalidUtf8AndTheOthersStayWhole)
{
    start([](nlohmann::json& s) { s["devices"][0]["settings"] = {{"badText", {"mem", "cpu"}}}; });
    EXPECT_FALSE(wellFormedUtf8(read(0xD6)));
    EXPECT_FALSE(wellFormedUtf8(read(0xCD)));
    EXPECT_TRUE(wellFormedUtf8(read(0xE1)));
    EXPECT_TRUE(nlohmann::json::parse(read(0xC3), nullptr, false).is_object());
    const nlohmann::json state = harness->control({{"op", "state"}});
    EXPECT_EQ(state["devices"][0]["settings"]["badText"], (nlohmann::json{"mem", "cpu"}));
}

}  // namespace
