// The stand-in device's side of the password, erase, provisioning and project requests, called
// through its admin table: the password indicator of the firmware page, and refusals that change
// nothing.
#include "sim/commands/AdminTable.h"
#include "sim/commands/SecureCommands.h"
#include "sim/logpages/LogPageTable.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

using namespace sim;
using nlohmann::json;

namespace {

// Owns one simulated world and sends admin commands to its first device. The world lives as long
// as the fixture object, so state left by one request, such as a password, is what the next one
// meets.
struct Device0 {
    World world = *World::fromJson(loadScenario(scenarioPath()), "SELF", "self");
    LogPageCache pages;

    CommandResult run(nvme_sqe sqe, const std::string& doc, std::vector<uint8_t>* out = nullptr)
    {
        // The document is copied without a length check, so it must fit in 4096 bytes. A shorter
        // one is followed by zeros, which mark where the text ends.
        std::vector<uint8_t> data(4096, 0);
        std::copy(doc.begin(), doc.end(), data.begin());
        Device& d = world.devices[0];
        CommandContext ctx{world, d, d.controllers[0], sqe, data, 4096, {}, &pages};
        auto r = runAdmin(ctx);
        if (out)
            *out = ctx.out;
        return r;
    }
    CommandResult password(const std::string& current, const std::string& next)
    {
        json doc = {{"current_password", current}, {"new_password", next}, {"is_device", true}};
        return run({.opcode = NVME_OP_AUTH, .cdw10 = 2}, doc.dump());
    }
    int64_t tpmPwd()
    {
        nvme_sqe s{.opcode = 0x02};
        // The low byte names the log page and the upper half holds the dword count less one. 4096
        // / 4 - 1 is 1023, or 0x3FF, so the word becomes 0x03FF00C2.
        s.cdw10 = 0xC2 | (4096 / 4 - 1) << 16;
        std::vector<uint8_t> out;
        EXPECT_EQ(run(s, "", &out).status, nvme::kSuccess);
        // The text is cut at its first zero byte, because the JSON parser would reject the padding
        // behind it.
        return json::parse(std::string(out.begin(), std::find(out.begin(), out.end(), 0)))["tpm"]["pwd"];
    }
};

// The protocol sits in the top byte and nssf in the lowest, so securitySend(1) gives 0xF0000001.
// The length in cdw11 matches the buffer that run() supplies.
nvme_sqe securitySend(uint8_t nssf) { return {.opcode = NVME_OP_SEC_SEND, .cdw10 = 0xF0u << 24 | nssf, .cdw11 = 4096}; }

}  // namespace

TEST(SecureDevice, FirmwarePageShowsWhetherTheDevicePasswordIsSet)
{
    Device0 f;
    EXPECT_EQ(f.tpmPwd(), 0);
    ASSERT_EQ(f.password("", "pw").status, nvme::kSuccess);
    EXPECT_EQ(f.tpmPwd(), 1);
    // A wrong current password must fail and also leave the indicator at 1, which the next read
    // checks.
    EXPECT_EQ(f.password("nope", "").status, nvme::kIncorrectPassword);
    EXPECT_EQ(f.tpmPwd(), 1);
    ASSERT_EQ(f.password("pw", "").status, nvme::kSuccess);
    EXPECT_EQ(f.tpmPwd(), 0);
}

TEST(SecureDevice, MalformedRequestsAreRefusedAndChangeNothing)
{
    Device0 f;
    const std::string point = R"("xbytes":"AAAA","ybytes":"AAAA")";
    // In the row with 8192 in cdw11, the length claims twice the 4096 bytes that run() passes. The
    // last two rows differ in the form of the project id: only the well-formed UUID gets as far as
    // the missing key, hence its different status.
    struct Case {
        const char* what;
        nvme_sqe sqe;
        std::string doc;
        uint16_t status;
    } cases[] = {
        {"no document", {.opcode = NVME_OP_AUTH, .cdw10 = 2}, "", nvme::kInvalidField},
        {"erase mode 2", {.opcode = NVME_OP_ERASE, .cdw10 = 2}, R"({"current_password":""})", nvme::kInvalidField},
        {"other protocol", {.opcode = NVME_OP_SEC_SEND, .cdw10 = 0xEFu << 24, .cdw11 = 4096}, "{}", nvme::kInvalidField},
        {"transfer past the data", {.opcode = NVME_OP_SEC_SEND, .cdw10 = 0xF0u << 24, .cdw11 = 8192}, "{}", nvme::kInvalidField},
        {"curve P-384", securitySend(0), R"({"curve":"P-384","org_id":"o",)" + point + "}", nvme::kInvalidField},
        {"not a point", securitySend(0), R"({"curve":"P-256","org_id":"o",)" + point + "}", nvme::kInvalidField},
        {"redeem without a claim", securitySend(1), "{}", nvme::kInvalidField},
        {"unlock unknown project", securitySend(2), R"({"projid":"x","pass_sig":""})", nvme::kInvalidField},
        {"project id not a UUID", {.opcode = NVME_OP_PROJECT, .cdw11 = 4096}, R"({"projid":"p","authkey":"k"})", nvme::kInvalidField},
        {"project unprovisioned", {.opcode = NVME_OP_PROJECT, .cdw11 = 4096},
         R"({"projid":"6F1D2C3B-4A59-4E8D-9C7B-112233445566","authkey":"k"})", nvme::kMissingKeyData},
    };
    // All rows share one world and are compared with this single snapshot, so a refusal that
    // altered state shows up at its own row and at the rows after it.
    json before = f.world.toJson();
    for (const auto& c : cases) {
        EXPECT_EQ(f.run(c.sqe, c.doc).status, c.status) << c.what;
        EXPECT_EQ(f.world.toJson(), before) << c.what;
    }
}
