// The portable device's own label: loaded at plug from its label resources, showing the grid of
// its state, redrawn when the state changes, and driven by LABEL (reload, show, hide). Its panel
// takes each picture and finishes it at the next tick, so a picture is shown only then. Pictures
// are compared with those a renderer of the test's own draws from the same grid.
#include "sim/commands/AdminTable.h"
#include "sim/logpages/LogPageTable.h"
#include "sim/model/DeviceLabel.h"
#include "sim/server/Harness.h"

#include "driver/doc_json.h"
#include "labelengine/epd.h"
#include "labelengine/epd_doc.h"
#include "labelengine/epd_pgm.h"

#include <gtest/gtest.h>

using namespace sim;
using nlohmann::json;

namespace {

// A filled box whose width tells the grids apart.
std::string boxGrid(uint32_t n)
{
    return R"({"box":{"kind":"wRect","bg":0,"top":10,"left":10,"right":)" + std::to_string(20 + 10 * n) +
           R"(,"bottom":30}})";
}

// The picture a display-less renderer of the test's own shows for the grid.
std::vector<uint8_t> expectedPicture(const std::string& grid)
{
    epd* ed = epd_create(0, nullptr, &epd_null_ops, nullptr, 240, 146);
    bson doc{};
    epd_doc_init(&doc, vmem_heap, "grid");
    EXPECT_EQ(json_to_bson(&doc, grid.c_str(), grid.size() + 1), 0);
    EXPECT_EQ(epd_load_grid(ed, 0, &doc), 0);
    bson_fini(&doc);
    epd_show_only_grid(ed, 0);
    epd_start(ed);
    std::vector<uint8_t> out(epd_pgm_export(ed->ed_dst_pm, nullptr, 0));
    epd_pgm_export(ed->ed_dst_pm, out.data(), out.size());
    epd_stop(ed);
    epd_destroy(ed);
    return out;
}

const std::vector<uint8_t>& whitePicture()
{
    static const std::vector<uint8_t> white = expectedPicture("{}");
    return white;
}

struct Standing {
    World world;
    LogPageCache pages;
    Standing()
    {
        json s = loadScenario(scenarioPath());
        for (json& d : s["devices"])
            if (d["platform"] == "quiven-tessuk")
                d["label"] = {{"grids", {{"0", boxGrid(0)}, {"1", boxGrid(1)}, {"2", boxGrid(2)}, {"3", boxGrid(3)}}}};
        world = *World::fromJson(s, "SELF", "self");
        // Idle: nothing attached, nothing locked, not lost.
        for (Namespace& n : tessuk().namespaces)
            n.attached.clear();
        tessuk().lockedProjects.clear();
        syncLabels(world);
    }
    Device& device(const std::string& platform)
    {
        for (Device& d : world.devices)
            if (d.platform == platform)
                return d;
        throw std::runtime_error("no " + platform);
    }
    Device& tessuk() { return device("quiven-tessuk"); }
    DeviceLabel& label() { return *tessuk().maintenance.label; }
    uint16_t command(uint8_t opcode, uint32_t cdw10, uint32_t cdw11, const std::string& data = {},
                     const std::string& platform = "quiven-tessuk")
    {
        Device& d = device(platform);
        nvme_sqe sqe{};
        sqe.opcode = opcode;
        sqe.cdw10 = cdw10;
        sqe.cdw11 = cdw11;
        sqe.cdw12 = uint32_t(data.size());
        std::span<const uint8_t> in(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        CommandContext ctx{world, d, d.controllers[0], sqe, in, 0, {}, &pages};
        return runAdmin(ctx).status;
    }
    uint16_t label(uint32_t op, uint32_t arg) { return command(NVME_OP_LABEL, op, arg); }
    // What the panel shows once its draws are done.
    std::vector<uint8_t> shown()
    {
        for (int i = 0; i < 4 && label().state()["drawing"].get<bool>(); ++i)
            tickLabels(world);
        return label().picture();
    }
};

}  // namespace

TEST(DeviceLabel, PlugLoadsTheResourcesAndTheTickShowsTheStateGrid)
{
    Standing s;
    ASSERT_TRUE(s.tessuk().maintenance.label);
    EXPECT_FALSE(s.device("quiven-dorvex").maintenance.label);
    // Taken by the panel, shown only at the tick.
    EXPECT_EQ(s.label().state(), (json{{"grids", {0, 1, 2, 3}}, {"decl", false}, {"shown", {0}}, {"reloads", 1},
                                       {"drawing", true}}));
    EXPECT_EQ(s.label().picture(), whitePicture());
    tickLabels(s.world);
    EXPECT_FALSE(s.label().state()["drawing"].get<bool>());
    EXPECT_EQ(s.label().picture(), expectedPicture(boxGrid(0)));
    EXPECT_EQ(s.label().picture().size(), 35055u);
}

TEST(DeviceLabel, TheStateFollowsTheModel)
{
    struct Case {
        const char* name;
        bool lost, attached, locked;
        LabelState state;
    };
    for (const Case& c : {Case{"nothing", false, false, false, LabelState::idle},
                          Case{"locked", false, false, true, LabelState::lock},
                          Case{"attached", false, true, false, LabelState::busy},
                          Case{"attached beats locked", false, true, true, LabelState::busy},
                          Case{"lost beats all", true, true, true, LabelState::lost},
                          Case{"lost", true, false, false, LabelState::lost}}) {
        Standing s;
        Device& d = s.tessuk();
        d.settings.lost = c.lost;
        if (c.attached)
            d.namespaces[0].attached.insert(d.controllers[0].hostid);
        if (c.locked) {
            d.namespaces.back().projid = "P-LOCKED";
            d.lockedProjects.insert("P-LOCKED");
        }
        EXPECT_EQ(labelState(d), c.state) << c.name;
        // A change of state redraws, once the panel is done.
        syncLabels(s.world);
        EXPECT_EQ(s.shown(), expectedPicture(boxGrid(uint32_t(c.state)))) << c.name;
        EXPECT_EQ(s.label().state()["shown"], json::array({uint32_t(c.state)})) << c.name;
    }
}

TEST(DeviceLabel, ShowAndHideAGridOnTop)
{
    Standing s;
    s.shown();
    EXPECT_EQ(s.label(3, 3), nvme::kSuccess);
    EXPECT_EQ(s.shown(), expectedPicture(boxGrid(3)));
    EXPECT_EQ(s.label().state()["shown"], json::array({0, 3}));
    EXPECT_EQ(s.label(4, 3), nvme::kSuccess);
    EXPECT_EQ(s.shown(), expectedPicture(boxGrid(0)));
    // An empty grid on top shows the empty label; hiding one not shown changes nothing.
    EXPECT_EQ(s.label(3, 9), nvme::kSuccess);
    EXPECT_EQ(s.shown(), whitePicture());
    EXPECT_EQ(s.label(4, 9), nvme::kSuccess);
    EXPECT_EQ(s.label(4, 5), nvme::kSuccess);
    EXPECT_EQ(s.shown(), expectedPicture(boxGrid(0)));
    EXPECT_EQ(s.label().state()["reloads"], 1);
}

TEST(DeviceLabel, ReloadTakesWhatWasWrittenSince)
{
    Standing s;
    s.shown();
    const std::string grid = boxGrid(7);
    ASSERT_EQ(s.command(NVME_OP_RM_WRITE, 1, 0, grid), nvme::kSuccess);
    // Written, not yet shown.
    EXPECT_EQ(s.shown(), expectedPicture(boxGrid(0)));
    EXPECT_EQ(s.label(2, 0), nvme::kSuccess);
    EXPECT_EQ(s.shown(), expectedPicture(grid));
    EXPECT_EQ(s.label().state()["reloads"], 2);
    // A grid that does not decode stays empty; the others are loaded.
    ASSERT_EQ(s.command(NVME_OP_RM_WRITE, 1, 0, "{\"box\":"), nvme::kSuccess);
    EXPECT_EQ(s.label(2, 0), nvme::kSuccess);
    EXPECT_EQ(s.label().state()["grids"], json::array({1, 2, 3}));
    EXPECT_EQ(s.shown(), whitePicture());
}

TEST(DeviceLabel, OtherOpsAndArgumentsAreInvalidFields)
{
    Standing s;
    for (auto [op, arg] : {std::pair{0u, 0u}, {1u, 0u}, {5u, 0u}, {2u, 10u}, {3u, 10u}, {4u, 0xFFFFFFFFu}})
        EXPECT_EQ(s.label(op, arg), nvme::kInvalidField) << op << " " << arg;
    EXPECT_EQ(s.label().state()["reloads"], 1);
    EXPECT_EQ(s.command(NVME_OP_LABEL, 2, 0, {}, "quiven-dorvex"), nvme::kInvalidOpcode);
}

TEST(DeviceLabel, UnpluggedTheLabelIsGoneAndAPlugLoadsItAgain)
{
    Standing s;
    s.tessuk().plugged = false;
    syncLabels(s.world);
    EXPECT_FALSE(s.tessuk().maintenance.label);
    s.tessuk().plugged = true;
    syncLabels(s.world);
    ASSERT_TRUE(s.tessuk().maintenance.label);
    EXPECT_EQ(s.label().state()["reloads"], 1);
    EXPECT_EQ(s.shown(), expectedPicture(boxGrid(0)));
}
