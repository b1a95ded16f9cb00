// The stand-in device's Set Features, AUTH and reset checks: what it refuses and leaves unchanged.
#include "sim/commands/AdminTable.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

using namespace sim;

namespace {

// Each test builds its own world, so changes never carry over from one test to another. The member
// order matters: dev refers into world.devices, so world must be built first, and a copied fixture
// would still point at the original's device.
struct FeaturesFixture {
    World world = *World::fromJson(loadScenario(scenarioPath()), "SELF", "self");
    Device& dev = world.devices[0];
    // Calls the handler directly, without the dispatch by opcode in runAdmin, so the caller picks
    // the handler.
    CommandResult run(CommandResult (*handler)(CommandContext&), nvme_sqe sqe, std::vector<uint8_t> in = {})
    {
        CommandContext ctx{world, dev, dev.controllers[0], sqe, in, 4096, {}, nullptr};
        return handler(ctx);
    }
};

// In cdw10 the low byte is the feature and the top bit asks to save it: 0x800000D8 is feature 0xD8
// with the save bit.
nvme_sqe setf(uint32_t nsid, uint32_t cdw10, uint32_t cdw11)
{
    nvme_sqe s{};
    s.opcode = NVME_OP_SETF;
    s.nsid = nsid;
    s.cdw10 = cdw10;
    s.cdw11 = cdw11;
    return s;
}

}  // namespace

TEST(Features, RefusalsLeaveTheModelAsItWas)
{
    FeaturesFixture f;
    // The second buffer is a terminated "x", so the path case can be refused only for its save
    // bit.
    std::vector<uint8_t> unterminated(4096, 'a'), text(4096, 0);
    text[0] = 'x';
    struct Case {
        const char* name;
        nvme_sqe sqe;
        std::vector<uint8_t> data;
        uint16_t status;
    } cases[] = {
        {"flag other than 0 or 1", setf(0, 0x800000D2, 2), {}, nvme::kInvalidField},
        {"device feature on a namespace", setf(1, 0x800000D2, 1), {}, nvme::kInvalidNamespace},
        {"container feature without one", setf(0, 0x800000CD, 1), {}, nvme::kInvalidNamespace},
        {"container that does not exist", setf(99, 0x80000084, 1), {}, nvme::kInvalidNamespace},
        {"path with the save bit", setf(1, 0x800000D8, 4096), text, nvme::kFeatureNotSaveable},
        {"name without its terminator", setf(0, 0x800000C2, 4096), unterminated, nvme::kInvalidField},
        {"status record too short", setf(1, 0xD7, 4096), std::vector<uint8_t>(100), nvme::kInvalidField},
        {"unknown feature", setf(0, 0x800000EE, 1), {}, nvme::kInvalidField},
    };
    // All cases run on one world, compared once at the end.
    auto before = f.world.toJson();
    for (const auto& c : cases)
        EXPECT_EQ(f.run(setFeatures, c.sqe, c.data).status, c.status) << c.name;
    EXPECT_EQ(f.world.toJson(), before);
}

TEST(Features, ResetCodesAndControlCodes)
{
    FeaturesFixture f;
    nvme_sqe s{};
    s.cdw10 = 0x626F6F74;  // "boot"
    EXPECT_EQ(f.run(nssrReset, s).status, nvme::kSuccess);
    s.cdw10 = 0x424F4F54;  // "BOOT": not a code
    EXPECT_EQ(f.run(nssrReset, s).status, nvme::kInvalidField);
    // One entry: the accepted code was recorded, the refused one was not.
    EXPECT_EQ(f.dev.settings.nssr, std::vector<std::string>{"boot"});
    s.cdw10 = 3;
    EXPECT_EQ(f.run(deviceControl, s).status, nvme::kInvalidField);
    EXPECT_TRUE(f.dev.plugged);
}
