// A scenario's label seeds the portable device's label resources, read back through RM_READ: a
// shipped layout's four grids and the grid folder's declarations as the files hold them, or
// inline texts, where one left out is never written (an invalid field) and an empty one reads as
// no bytes. A malformed label fails the scenario.
#include "sim/commands/AdminTable.h"
#include "sim/logpages/LogPageTable.h"
#include "sim/model/LabelSeed.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace sim;
using nlohmann::json;

namespace {

constexpr uint32_t kBuffer = 131072;

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

json withTessukLabel(const json& label)
{
    json s = loadScenario(scenarioPath());
    for (json& d : s["devices"])
        if (d["platform"] == "quiven-tessuk") {
            if (label.is_null())
                d.erase("label");
            else
                d["label"] = label;
        }
    return s;
}

struct Seeded {
    World world;
    LogPageCache pages;
    explicit Seeded(const json& scenario) { world = *World::fromJson(scenario, "SELF", "self"); }
    Device& tessuk()
    {
        for (Device& d : world.devices)
            if (d.platform == "quiven-tessuk")
                return d;
        throw std::runtime_error("no Tessuk");
    }
    // Status and bytes of RM_READ.
    std::pair<uint16_t, std::string> read(uint32_t type, uint32_t id)
    {
        Device& d = tessuk();
        nvme_sqe sqe{};
        sqe.opcode = NVME_OP_RM_READ;
        sqe.cdw10 = type;
        sqe.cdw11 = id;
        sqe.cdw12 = kBuffer;
        CommandContext ctx{world, d, d.controllers[0], sqe, {}, kBuffer, {}, &pages};
        auto r = runAdmin(ctx);
        EXPECT_EQ(r.cdw0, ctx.out.size());
        return {r.status, std::string(ctx.out.begin(), ctx.out.end())};
    }
};

}  // namespace

TEST(LabelSeed, TheDefaultTessukHoldsTheClassicLayout)
{
    Seeded s(loadScenario(scenarioPath()));
    for (uint32_t gid = 0; gid < 4; ++gid) {
        auto [status, text] = s.read(1, gid);
        EXPECT_EQ(status, nvme::kSuccess);
        EXPECT_EQ(text, fileText(gridFolder() + "/classic/classic." + std::to_string(gid) + ".json")) << gid;
    }
    auto [status, decl] = s.read(2, 0);
    EXPECT_EQ(status, nvme::kSuccess);
    EXPECT_EQ(decl, fileText(gridFolder() + "/decl.0.json"));
    EXPECT_FALSE(decl.empty());
}

TEST(LabelSeed, InlineTextsAndResourcesNeverWritten)
{
    Seeded s(withTessukLabel({{"decl", ""}, {"grids", {{"2", "{\"a\": 1}"}}}}));
    EXPECT_EQ(s.read(2, 0), (std::pair<uint16_t, std::string>{nvme::kSuccess, ""}));
    EXPECT_EQ(s.read(1, 2), (std::pair<uint16_t, std::string>{nvme::kSuccess, "{\"a\": 1}"}));
    for (uint32_t gid : {0u, 1u, 3u})
        EXPECT_EQ(s.read(1, gid).first, nvme::kInvalidField) << gid;

    // Without a label nothing is there; the hex list is applied over a label.
    json hex = withTessukLabel({{"grids", {{"0", "seeded"}}}});
    for (json& d : hex["devices"])
        if (d["platform"] == "quiven-tessuk")
            d["resources"] = json::array({{{"type", 1}, {"id", 0}, {"data", "6869"}}});
    Seeded h(hex);
    EXPECT_EQ(h.read(1, 0).second, "hi");
    Seeded none(withTessukLabel(nullptr));
    EXPECT_EQ(none.read(2, 0).first, nvme::kInvalidField);
}

TEST(LabelSeed, AMalformedLabelFailsTheScenario)
{
    const json labels[] = {
        {{"layout", "no-such-layout"}},
        {{"layout", "../grid"}},
        {{"layout", "classic"}, {"decl", ""}},
        {{"grids", {{"4", "{}"}}}},
        {{"grids", {{"0", 1}}}},
        {{"decl", 2}},
        {{"other", ""}},
        json::array(),
    };
    for (const json& label : labels) {
        auto world = World::fromJson(withTessukLabel(label), "SELF", "self");
        ASSERT_FALSE(world) << label.dump();
        EXPECT_NE(world.error().find("label"), std::string::npos) << world.error();
    }
    // The desktop model has no label.
    json s = loadScenario(scenarioPath());
    for (json& d : s["devices"])
        if (d["platform"] == "quiven-dorvex")
            d["label"] = {{"decl", ""}};
    EXPECT_FALSE(World::fromJson(s, "SELF", "self"));
}
