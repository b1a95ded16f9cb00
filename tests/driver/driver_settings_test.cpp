// What each command sends, as the stand-in device received it, and what each setting changes in
// what the device reports.
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "driver/nvme_identify.h"
#include "driver/nvme_status.h"
#include "platform/iokit/user_client_request.h"

using simdev::Done;

namespace {

// The Save bit of Set Features, in dword 10 next to the feature id. The rows for 0xC1, 0xD7 and
// 0xD8 expect it to be clear.
constexpr uint32_t kSave = 1u << 31;
// Asked of the host at run time, since page sizes differ between machines; the expected lengths of
// the text settings follow it.
const uint64_t kPageSize = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));

enum Dir { None, ToDevice, FromDevice, Both };

// What the device should have received for one command. Fields that a command leaves alone are
// expected to be 0, so a value that slips into the wrong dword fails the comparison.
struct Expected {
    uint32_t selector;
    // 0 for the password check, which goes through a user client method of its own and not through
    // the admin command method.
    uint8_t opcode;
    uint32_t nsid;
    // For Set Features the feature id, with or without kSave; for NVME_OP_AUTH the action: 2
    // changes the password, 3 backs up the key, 4 restores it.
    uint32_t cdw10;
    // Settings sent as a page of data carry the page size here, apart from the first power-on,
    // which sends a page with 0. Settings without data carry their value: 0 or 1 for a switch,
    // 0xA5A5 for the mode.
    uint32_t cdw11;
    // Only the generic admin command fills this, with the length of its buffer.
    uint32_t cdw12;
    uint64_t dataLength;
    Dir dir;
};

class Commands : public simdev::Device {
protected:
    // Reads a whole log page and parses it as JSON. The buffer starts zeroed and is larger than
    // the text is meant to be, so the parser finds a NUL behind it.
    nlohmann::json page(uint8_t lid)
    {
        std::vector<char> buf(16384, 0);
        uint16_t status = run([&](driver_cb cb, void* ctx) {
            driver_cmd_get_log_page({3, con}, {8192, kCntlid}, lid, 0, cb, {buf.data(), buf.size()}, ctx);
        });
        EXPECT_EQ(status, 0);
        return nlohmann::json::parse(buf.data());
    }
    // The page maps each container's GUID to its data, so the namespace id has to be searched for.
    // Without a match the result is a null value, and the caller's comparison fails.
    nlohmann::json nsinfo(uint32_t nsid)
    {
        nlohmann::json all = page(0xD0);
        for (const auto& [guid, ns] : all.items())
            if (ns["nsid"] == nsid)
                return ns;
        return {};
    }
};

}  // namespace

TEST_F(Commands, RequestFieldsAsTheDeviceReceivesThem)
{
    // These buffers outlive the table, whose commands capture them by reference and run only in
    // the loop below.
    std::vector<uint8_t> buf(4096), stat(256, 0x11), in(4096, 0x22), out(4096);
    // The rows run in order on one device, and the last four build on each other: container 2
    // starts with an empty password, the change sets "new-one", the check and the backup use it,
    // and the restore reads the key text that the backup has just left in buf. A row that writes
    // to buf must not be put between those two.
    struct Case {
        const char* name;
        std::function<void(driver_cb, void*)> command;
        Expected want;
    } cases[] = {
        {"identify namespace", [&](driver_cb cb, void* c) { driver_identify(con, kCntlid, 1, buf.data(), 4096, cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_IDENTIFY, 1, 0, 0, 0, 4096, FromDevice}},
        {"admin command", [&](driver_cb cb, void* c) { driver_admin_cmd(con, kCntlid, NVME_OP_IDENTIFY, 1, 0, cb, {buf.data(), 4096}, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_IDENTIFY, 0, 1, 0, 4096, 4096, FromDevice}},
        {"token", [&](driver_cb cb, void* c) { driver_cmd_get_auth_token(con, kCntlid, in.data(), 4096, out.data(), 4096, cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SIGN, 0, 0, 0, 0, 4096, Both}},
        {"feature c1", [&](driver_cb cb, void* c) { driver_cmd_set_feature_c1(con, kCntlid, "c1 text", cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SETF, 0, 0xC1, static_cast<uint32_t>(kPageSize), 0, kPageSize, ToDevice}},
        {"device name", [&](driver_cb cb, void* c) { driver_cmd_set_device_name(con, kCntlid, "Trip", cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SETF, 0, 0xC2 | kSave, static_cast<uint32_t>(kPageSize), 0, kPageSize, ToDevice}},
        {"first power-on", [&](driver_cb cb, void* c) { driver_cmd_set_1pod(con, kCntlid, cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SETF, 0, 0xC3 | kSave, 0, 0, kPageSize, ToDevice}},
        {"mode", [&](driver_cb cb, void* c) { driver_cmd_set_mode(con, kCntlid, 0xA5A5, cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SETF, 0, 0xD6 | kSave, 0xA5A5, 0, 0, None}},
        {"lost off", [&](driver_cb cb, void* c) { driver_cmd_set_lost(con, kCntlid, false, cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SETF, 0, 0xD1 | kSave, 0, 0, 0, None}},
        {"mute on", [&](driver_cb cb, void* c) { driver_cmd_set_mute(con, kCntlid, true, cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SETF, 0, 0xD2 | kSave, 1, 0, 0, None}},
        {"battery on", [&](driver_cb cb, void* c) { driver_cmd_set_battery(con, kCntlid, true, cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SETF, 0, 0xD3 | kSave, 1, 0, 0, None}},
        {"activity off", [&](driver_cb cb, void* c) { driver_cmd_set_activity(con, kCntlid, false, cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SETF, 0, 0xD5 | kSave, 0, 0, 0, None}},
        {"sidelight on", [&](driver_cb cb, void* c) { driver_cmd_set_sidelight(con, kCntlid, true, cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SETF, 0, 0xD9 | kSave, 1, 0, 0, None}},
        {"container name", [&](driver_cb cb, void* c) { driver_cmd_set_container_name(con, kCntlid, 1, "Safe", cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SETF, 1, 0xC5 | kSave, static_cast<uint32_t>(kPageSize), 0, kPageSize, ToDevice}},
        {"container path", [&](driver_cb cb, void* c) { driver_cmd_set_container_path(con, kCntlid, 1, "/Volumes/Safe", cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SETF, 1, 0xD8, static_cast<uint32_t>(kPageSize), 0, kPageSize, ToDevice}},
        {"container stat", [&](driver_cb cb, void* c) { driver_cmd_set_container_stat(con, kCntlid, 1, stat.data(), cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SETF, 1, 0xD7, static_cast<uint32_t>(kPageSize), 0, kPageSize, ToDevice}},
        {"write protection off", [&](driver_cb cb, void* c) { driver_cmd_set_container_write_protection(con, kCntlid, 1, false, cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SETF, 1, 0x84 | kSave, 0, 0, 0, None}},
        {"weak binding on", [&](driver_cb cb, void* c) { driver_cmd_set_container_weak_binding(con, kCntlid, 2, true, cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_SETF, 2, 0xCD | kSave, 1, 0, 0, None}},
        {"change password", [&](driver_cb cb, void* c) { driver_cmd_change_container_password(con, kCntlid, 2, "", false, "new-one", cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_AUTH, 2, 2, 0, 0, 4096, Both}},
        {"verify password", [&](driver_cb cb, void* c) { driver_cmd_verify_container_password(con, kCntlid, 2, "new-one", false, cb, c); },
         {UC_METHOD_NS_AUTH, 0, 2, 0, 0, 0, 4096, ToDevice}},
        {"key backup", [&](driver_cb cb, void* c) { driver_cmd_backup_container(con, kCntlid, 2, "new-one", false, cb, {buf.data(), 4096}, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_AUTH, 2, 3, 0, 0, 4096, Both}},
        {"key restore", [&](driver_cb cb, void* c) { driver_cmd_restore_container_key(con, kCntlid, 2, "new-one", false, reinterpret_cast<char*>(buf.data()), cb, c); },
         {UC_METHOD_ADMIN_CMD, NVME_OP_AUTH, 2, 4, 0, 0, 4096, Both}},
    };
    for (const auto& c : cases) {
        // Each command is judged by its own requests; without this the count of one below would
        // fail from the second row on.
        harness->requests().clear();
        EXPECT_EQ(run(c.command), 0) << c.name;
        auto got = requests();
        ASSERT_EQ(got.size(), 1u) << c.name;
        const auto& r = got[0];
        const auto& w = c.want;
        EXPECT_EQ(r.selector, w.selector) << c.name;
        EXPECT_EQ(r.opcode, w.opcode) << c.name;
        EXPECT_EQ(r.nsid, w.nsid) << c.name;
        // The six entries are command dwords 10 to 15, of which the last three stay 0 for every
        // row.
        EXPECT_EQ(r.cdw, (std::array<uint32_t, 6>{w.cdw10, w.cdw11, w.cdw12, 0, 0, 0})) << c.name;
        EXPECT_EQ(r.dataLength, w.dataLength) << c.name;
        // Both stands for a buffer that carries the request in and the answer out, so it must
        // raise the two direction flags together.
        EXPECT_EQ(r.toDevice, w.dir == ToDevice || w.dir == Both) << c.name;
        EXPECT_EQ(r.fromDevice, w.dir == FromDevice || w.dir == Both) << c.name;
    }
    // The controller-less identify commands call back without a context.
    struct NoCtx {
        const char* name;
        std::function<void()> command;
        // Dword 10 holds the kind of data asked for in its low byte and, for the controller list,
        // a controller id in the upper half: 0x12 | 1 << 16 is kind 0x12 starting at controller 1.
        uint32_t nsid, cdw10;
    } noCtx[] = {
        {"controller", [&] { driver_cmd_identify_ctlr(con, kCntlid, buf.data(), 4096, Done::cb); }, 0, 1},
        {"namespace list", [&] { driver_cmd_identify_nslist(con, kCntlid, buf.data(), 4096, Done::cb); }, 0, 2},
        {"controller list", [&] { driver_cmd_identify_ctlrlist(con, kCntlid, 1, buf.data(), 4096, Done::cb); }, 1, 0x12 | 1u << 16},
    };
    for (const auto& c : noCtx) {
        harness->requests().clear();
        // The completion is shared by the whole process. If called were still true from an earlier
        // command, wait() would return at once and the checks would read an old status.
        Done::global().reset();
        c.command();
        ASSERT_TRUE(Done::global().wait()) << c.name;
        EXPECT_EQ(Done::global().status, 0) << c.name;
        auto got = requests();
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].opcode, NVME_OP_IDENTIFY) << c.name;
        EXPECT_EQ(got[0].nsid, c.nsid) << c.name;
        EXPECT_EQ(got[0].cdw[0], c.cdw10) << c.name;
    }
    EXPECT_EQ(buf[0], 1u);  // the controller list: this controller, attached to container 1
    // The list is made of 16-bit little-endian numbers, the count first, so the first controller
    // id begins at byte 2. The bytes are those of the last row, which reused buf.
    EXPECT_EQ(buf[2], kCntlid);
}

// The controller data names the device as it is named now, after each new name, and its subsystem
// NQN is the UUID of the device's GUID.
TEST_F(Commands, TheControllerDataFollowsTheDevicesName)
{
    // run() does not fit here because this command passes no context, so the shared completion is
    // reset and waited for by hand. The data is returned by value, which lets first be kept while
    // later calls fetch newer copies.
    auto identify = [&] {
        nvme_identify_ctrl id{};
        Done::global().reset();
        driver_cmd_identify_ctlr(con, kCntlid, &id, sizeof id, Done::cb);
        EXPECT_TRUE(Done::global().wait());
        EXPECT_EQ(Done::global().status, 0);
        return id;
    };
    auto vendor = [](const nvme_identify_ctrl& id) {
        const char* text = reinterpret_cast<const char*>(id.vendor);
        // The vendor area holds JSON text. strnlen keeps the read inside the field even if the
        // text fills it and leaves no NUL.
        return nlohmann::json::parse(std::string(text, strnlen(text, sizeof id.vendor)));
    };
    const auto first = identify();
    EXPECT_EQ(vendor(first)["name"], device()["name"]);
    EXPECT_EQ(vendor(identify())["name"], device()["name"]);  // asked again, unchanged

    // The quotes in the second name must be escaped for the vendor text to parse at all, and the
    // third goes back to a name used before, so data kept from an earlier answer has to be right
    // for the current name.
    for (const char* name : {"Road Trip", "Road \"Trip\" 2", "Road Trip"}) {
        EXPECT_EQ(run([&](driver_cb cb, void* c) { driver_cmd_set_device_name(con, kCntlid, name, cb, c); }), 0);
        const auto id = identify();
        EXPECT_EQ(vendor(id)["name"], name);
        // Renaming must leave the identity alone.
        EXPECT_EQ(vendor(id)["fguid"], device()["fguid"]);
    }

    // The UUID is the GUID's sixteen bytes in the order the controller data carries them.
    std::string uuid;
    for (size_t i = 0; i < sizeof first.fguid; ++i) {
        // Dashes go in front of bytes 4, 6, 8 and 10, which gives the usual groups of 8, 4, 4, 4
        // and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            uuid += '-';
        static constexpr char kDigits[] = "0123456789abcdef";
        // High half first, so a byte 0x3F becomes "3f".
        uuid += kDigits[first.fguid[i] >> 4];
        uuid += kDigits[first.fguid[i] & 0xF];
    }
    const char* nqn = reinterpret_cast<const char*>(first.subnqn);
    EXPECT_EQ(std::string(nqn, strnlen(nqn, sizeof first.subnqn)), "nqn.2014-08.org.nvmexpress:uuid:" + uuid);
}

TEST_F(Commands, EachSettingChangesWhatTheDeviceReports)
{
    // Runs a setting and expects success; the tests of its effect come after, on pages read anew.
    auto ok = [&](const std::function<void(driver_cb, void*)>& command) { EXPECT_EQ(run(command), 0); };
    auto hw = page(0xD7);
    EXPECT_EQ(hw["1pod"], 0);
    EXPECT_EQ(hw["mute"], false);

    // Taken before the first power-on command. The device records a time in seconds, which has to
    // lie between this value and the clock after the page was read.
    int64_t before = static_cast<int64_t>(::time(nullptr));
    ok([&](driver_cb cb, void* c) { driver_cmd_set_device_name(con, kCntlid, "Road Trip", cb, c); });
    ok([&](driver_cb cb, void* c) { driver_cmd_set_1pod(con, kCntlid, cb, c); });
    ok([&](driver_cb cb, void* c) { driver_cmd_set_mode(con, kCntlid, 3, cb, c); });
    ok([&](driver_cb cb, void* c) { driver_cmd_set_mute(con, kCntlid, true, cb, c); });
    ok([&](driver_cb cb, void* c) { driver_cmd_set_battery(con, kCntlid, true, cb, c); });
    ok([&](driver_cb cb, void* c) { driver_cmd_set_activity(con, kCntlid, true, cb, c); });
    ok([&](driver_cb cb, void* c) { driver_cmd_set_sidelight(con, kCntlid, true, cb, c); });
    ok([&](driver_cb cb, void* c) { driver_cmd_set_lost(con, kCntlid, true, cb, c); });
    ok([&](driver_cb cb, void* c) { driver_cmd_set_feature_c1(con, kCntlid, "hello", cb, c); });
    // hw is a copy from before the settings, so the page has to be read again to see them.
    hw = page(0xD7);
    EXPECT_EQ(hw["name"], "Road Trip");
    EXPECT_GE(hw["1pod"].get<int64_t>(), before);
    EXPECT_LE(hw["1pod"].get<int64_t>(), static_cast<int64_t>(::time(nullptr)));
    EXPECT_EQ(hw["mode"], 3);
    EXPECT_EQ(hw["mute"], true);
    EXPECT_EQ(hw["battery"], true);
    EXPECT_EQ(hw["activity"], true);
    EXPECT_EQ(hw["side_light"], true);
    EXPECT_EQ(device()["settings"]["lost"], true);  // no page reports it yet
    EXPECT_EQ(device()["settings"]["c1"], "hello");
    // Switching off is tried as well, since a device that only ever set the flag would pass the
    // check above.
    ok([&](driver_cb cb, void* c) { driver_cmd_set_mute(con, kCntlid, false, cb, c); });
    EXPECT_EQ(page(0xD7)["mute"], false);

    EXPECT_EQ(nsinfo(1)["ro"], 0);
    // Blanks at both ends are removed and each inner run shrinks to one, so the device reports
    // "Safe Box".
    ok([&](driver_cb cb, void* c) { driver_cmd_set_container_name(con, kCntlid, 1, "  Safe   Box ", cb, c); });
    ok([&](driver_cb cb, void* c) { driver_cmd_set_container_write_protection(con, kCntlid, 1, true, cb, c); });
    ok([&](driver_cb cb, void* c) { driver_cmd_set_container_weak_binding(con, kCntlid, 1, true, cb, c); });
    auto ns = nsinfo(1);
    EXPECT_EQ(ns["name"], "Safe Box");
    EXPECT_EQ(ns["ro"], 1);
    EXPECT_EQ(ns["wb"], 1);
    ok([&](driver_cb cb, void* c) { driver_cmd_set_container_write_protection(con, kCntlid, 1, false, cb, c); });
    EXPECT_EQ(nsinfo(1)["ro"], 0);

    // Longer than two pages. Unlike a name, a path that is too long is not refused but shortened
    // to kPageSize - 1 characters, which leaves the last byte of the page for the NUL.
    std::string longPath = "/Volumes/" + std::string(2 * kPageSize, 'p');
    ok([&](driver_cb cb, void* c) { driver_cmd_set_container_path(con, kCntlid, 1, longPath.c_str(), cb, c); });
    EXPECT_EQ(container(1)["settings"]["path"], longPath.substr(0, kPageSize - 1));  // cut to the page
    uint8_t stat[256] = {};
    stat[16] = 0x10;
    stat[24] = 0x08;
    stat[32] = 0x08;
    ok([&](driver_cb cb, void* c) { driver_cmd_set_container_stat(con, kCntlid, 1, stat, cb, c); });
    std::string hex = container(1)["settings"]["stat"];
    EXPECT_EQ(hex.size(), 512u);
    EXPECT_EQ(hex.substr(32, 2), "10");
    EXPECT_EQ(hex.substr(48, 2), "08");
}

TEST_F(Commands, TextsThatDoNotFitAPageAreRefusedBeforeAnythingIsSent)
{
    // One character too many: kPageSize characters fill the page and leave no room for the NUL.
    std::string huge(kPageSize, 'n');
    EXPECT_EQ(run([&](driver_cb cb, void* c) { driver_cmd_set_device_name(con, kCntlid, huge.c_str(), cb, c); }),
              NVME_STATUS_APP_ERROR);
    EXPECT_EQ(run([&](driver_cb cb, void* c) { driver_cmd_set_container_name(con, kCntlid, 1, huge.c_str(), cb, c); }),
              NVME_STATUS_APP_ERROR);
    // The refusal came through the callback, as run() requires, yet no request was recorded. The
    // name below is therefore still the one from the scenario.
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(device()["name"], "Tessuk");
}
