// Device-side commands through the admin table: the log-page frame's pieces and its shared
// check, and unsupported opcodes.
#include "sim/commands/AdminTable.h"
#include "sim/logpages/LogPageTable.h"
#include "sim/model/Settings.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

using namespace sim;

namespace {

// Runs admin commands directly against a world built from a scenario, with no daemon or driver in
// between. logPage() encodes a command, run() hands it to runAdmin for the first device's first
// controller, and the test checks the status, cdw0 and the bytes that come back. The world and the
// page cache last as long as the fixture, so successive commands see the same device. Tests that
// need other settings edit the scenario JSON before loading, or set a device field between
// commands.
struct Fixture {
    World world;
    LogPageCache pages;
    Fixture() : Fixture(loadScenario(scenarioPath())) {}
    explicit Fixture(const nlohmann::json& scenario)
    {
        world = *World::fromJson(scenario, "SELF", "self");
    }
    CommandResult run(nvme_sqe sqe, uint64_t capacity, std::vector<uint8_t>& out)
    {
        Device& d = world.devices[0];
        // The empty braces are the data sent to the device and the output. The capacity is passed
        // apart from the output because it states the size of the host's buffer, not how much was
        // written.
        CommandContext ctx{world, d, d.controllers[0], sqe, {}, capacity, {}, &pages};
        auto r = runAdmin(ctx);
        // Replaces the caller's vector on each call, also after a failure, so bytes of an earlier
        // command cannot be mistaken for this one's.
        out = ctx.out;
        return r;
    }
};

nvme_sqe logPage(uint8_t lid, uint32_t bytes, uint64_t offset)
{
    nvme_sqe s{};
    s.opcode = NVME_OP_GET_LOG_PG;
    // NUMD counts dwords from zero: 64 bytes give 15. bytes must be a multiple of 4 and at least
    // 4, since 0 would wrap around. The count is split over two fields: 1 MiB gives 0x3FFFF, so
    // 0xFFFF goes into cdw10 and 3 into cdw11.
    uint32_t numd = bytes / 4 - 1;
    s.cdw10 = lid | 1u << 15 | (numd & 0xFFFF) << 16;
    s.cdw11 = numd >> 16;
    s.cdw12 = static_cast<uint32_t>(offset);
    s.cdw13 = static_cast<uint32_t>(offset >> 32);
    return s;
}

}  // namespace

TEST(Commands, LogPageIsReadInPiecesUntilAShortOne)
{
    Fixture f;
    std::vector<uint8_t> out, page;
    const uint32_t chunk = 64;
    for (uint64_t off = 0;; off += chunk) {
        auto r = f.run(logPage(0xD0, chunk, off), chunk, out);
        // An ASSERT, since a failing read with no short piece would otherwise keep the loop going.
        ASSERT_EQ(r.status, nvme::kSuccess);
        EXPECT_EQ(r.cdw0, out.size());
        page.insert(page.end(), out.begin(), out.end());
        // A piece below 64 bytes ends the page: 150 bytes come as 64, 64 and 22. A page of exactly
        // 128 bytes takes a third read, which has to succeed with 0 bytes.
        if (r.cdw0 < chunk)
            break;
    }
    // Parsed only once joined, because a single piece can end in the middle of a JSON value.
    auto j = nlohmann::json::parse(page);
    EXPECT_EQ(j.size(), 4u);
    for (auto& [guid, ns] : j.items())
        EXPECT_EQ(ns["nguid"], guid);
}

TEST(Commands, SharedCheckAndUnknownPagesAndOpcodes)
{
    Fixture f;
    std::vector<uint8_t> out;
    // The first three rows use page 0xC2, which other tests read successfully, so the offset or
    // the length must be what is refused.
    struct Case {
        nvme_sqe sqe;
        uint64_t capacity;
        uint16_t status;
    } cases[] = {
        {logPage(0xC2, 4096, 2), 4096, nvme::kInvalidField},     // offset not dword-aligned
        {logPage(0xC2, 8192, 0), 4096, nvme::kInvalidField},     // longer than the buffer
        {logPage(0xC2, 4096, 1 << 20), 4096, nvme::kInvalidField},  // past the page
        {logPage(0x09, 4096, 0), 4096, nvme::kInvalidLogPage},
        {nvme_sqe{.opcode = 0x7F}, 0, nvme::kInvalidOpcode},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.run(c.sqe, c.capacity, out).status, c.status) << int(c.sqe.opcode) << " " << c.sqe.cdw12;
}

// The maximum data transfer size as a controller judges it: by the length the command gives
// (NUMD for a log page and a firmware chunk, the identify size), not by the host's buffer, and
// MDTS 0 is no limit.
TEST(Commands, TransferLimitIsJudgedByTheCommandsOwnLength)
{
    Fixture f;
    Device& d = f.world.devices[0];
    // Unlike Fixture::run, this can send data to the device and returns only the status. d is a
    // reference, so a later change of d.mdts applies to the next call.
    auto run = [&](nvme_sqe sqe, uint64_t capacity, std::vector<uint8_t> in = {}) {
        CommandContext ctx{f.world, d, d.controllers[0], sqe, in, capacity, {}, &f.pages};
        return runAdmin(ctx).status;
    };
    // A 10-byte firmware chunk (NUMD 2: three dwords) in a 128 KiB buffer.
    auto chunk = [](std::vector<uint8_t> image) {
        // Pads the image with zeros to 131072 bytes, 16 times the 8192 limit, so a check of the
        // buffer's size instead of the command's length would refuse every chunk.
        image.resize(131072);
        return image;
    };
    const nvme_sqe fwdl{.opcode = NVME_OP_FWDL, .cdw10 = 2};
    const nvme_sqe identify{.opcode = NVME_OP_IDENTIFY, .cdw10 = 1};

    d.mdts = 1;  // 8192 bytes
    EXPECT_EQ(run(fwdl, 0, chunk({'Q', 'V', 'F', 'W', 1, 0, 0, 0, 'x', 'y'})), nvme::kSuccess);
    // NUMD 2048 means 2049 dwords, 8196 bytes; the next command's 2047 means 2048 dwords, exactly
    // 8192.
    EXPECT_EQ(run(nvme_sqe{.opcode = NVME_OP_FWDL, .cdw10 = 8192 / 4}, 0, chunk({})), nvme::kInvalidField)
        << "one dword past the limit";
    EXPECT_EQ(run(nvme_sqe{.opcode = NVME_OP_FWDL, .cdw10 = 8192 / 4 - 1}, 0, chunk({})), nvme::kSuccess)
        << "exactly the limit";
    EXPECT_EQ(run(identify, 131072), nvme::kSuccess);
    EXPECT_EQ(run(logPage(0xC2, 8192, 0), 131072), nvme::kSuccess);
    EXPECT_EQ(run(logPage(0xC2, 8196, 0), 131072), nvme::kInvalidField);

    d.mdts = 0;  // no limit
    EXPECT_EQ(run(logPage(0xC2, 1 << 20, 0), 1 << 20), nvme::kSuccess);
    // A firmware chunk holds its whole NUMD in cdw10, without the split of a log page. The buffer
    // is a full 1 MiB here because the command really asks for that much.
    EXPECT_EQ(run(nvme_sqe{.opcode = NVME_OP_FWDL, .cdw10 = (1 << 20) / 4 - 1}, 0, std::vector<uint8_t>(1 << 20)),
              nvme::kSuccess);
}

// The JSON page of the fixture's first device, read whole.
static nlohmann::json readPage(Fixture& f, uint8_t lid)
{
    // A page longer than 65536 bytes would be cut off and fail to parse. out must hold just the
    // page's bytes, as padding after the JSON would fail too.
    std::vector<uint8_t> out;
    auto r = f.run(logPage(lid, 65536, 0), 65536, out);
    EXPECT_EQ(r.status, nvme::kSuccess);
    return nlohmann::json::parse(out);
}

TEST(Commands, MostContainersAndHiddenFlagsComeFromTheScenarioAndAreSaved)
{
    auto s = loadScenario(scenarioPath());
    s["devices"][0]["maxContainers"] = 5;
    s["devices"][0]["namespaces"][1]["hidden"] = true;
    Fixture f;
    EXPECT_EQ(readPage(f, 0xC2)["pool"]["nn"], 64) << "a desktop device's default";
    Fixture g;
    // The world is swapped before the first command of g, while its page cache is still unused.
    g.world = *World::fromJson(s, "SELF", "self");
    EXPECT_EQ(readPage(g, 0xC2)["pool"]["nn"], 5);
    size_t hidden = 0;
    // Kept in a variable because items() only refers to the JSON; on a temporary, the loop would
    // walk a destroyed object.
    const auto nsinfo = readPage(g, 0xD0);
    for (const auto& [guid, ns] : nsinfo.items())
        hidden += ns["hidden"].get<bool>();
    EXPECT_EQ(hidden, 1u);
    // Saved and read back.
    const auto saved = g.world.toJson();
    EXPECT_EQ(saved["devices"][0]["maxContainers"], 5);
    EXPECT_EQ(saved["devices"][0]["namespaces"][1]["hidden"], true);
    auto again = World::fromJson(saved, "SELF", "self");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->devices[0].namespaces[1].hidden);
    // The second device had no key set in the scenario, so its default must survive saving and
    // loading next to the first device's explicit 5.
    EXPECT_EQ(again->devices[1].maxContainers, 16) << "a portable device's default";
}

TEST(Commands, HardwarePageNamesItsMguidUnlessTheScenarioLeavesItOut)
{
    const auto hwconf = [](Fixture& f) {
        std::vector<uint8_t> out;
        auto r = f.run(logPage(0xD7, 4096, 0), 4096, out);
        EXPECT_EQ(r.status, nvme::kSuccess);
        return nlohmann::json::parse(out);
    };
    Fixture seeded;
    const nlohmann::json first = hwconf(seeded);
    ASSERT_TRUE(first.contains("mguid"));
    EXPECT_FALSE(first["mguid"].get<std::string>().empty());
    Fixture again;
    EXPECT_EQ(hwconf(again)["mguid"], first["mguid"]);  // seeded from the fguid

    nlohmann::json scenario = loadScenario(scenarioPath());
    // A null mguid is not the same as a missing one: null leaves it out of the page, while a
    // missing key gets a seeded value.
    scenario["devices"][0]["settings"] = {{"firstPowerOnMs", 1714557600900}, {"mguid", nullptr}};
    Fixture without(scenario);
    const nlohmann::json page = hwconf(without);
    EXPECT_FALSE(page.contains("mguid")) << page.dump();
    // Milliseconds become whole seconds by cutting off: 1714557600900 gives 1714557600, where
    // rounding would give 1714557601.
    EXPECT_EQ(page["1pod"], 1714557600);
    // The choice is kept with the saved state.
    const nlohmann::json saved = without.world.devices[0].settings.toJson();
    // contains() comes first, because reading a missing key of a const JSON object is not allowed.
    EXPECT_TRUE(saved.contains("mguid") && saved["mguid"].is_null());
    // The null must survive the round trip as "no mguid"; the empty object on the next line shows
    // that absence still yields one.
    EXPECT_FALSE(DeviceSettings::fromJson(saved).mguid);
    EXPECT_TRUE(DeviceSettings::fromJson(nlohmann::json::object()).mguid);
}
