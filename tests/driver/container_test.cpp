// Container lifecycle commands against the in-process stand-in driver and device.
#include <cstdio>
#include <cstring>
#include <functional>

#include "driver/DriverInterface.h"
#include "driver/nvme_status.h"
#include "platform/diskarbitration/DiskArbitration.h"
#include "sim_device.h"
#include "support/Golden.h"

namespace {

constexpr uint16_t kIncorrectPassword = 0x0e12;
constexpr uint16_t kInvalidField = 0x0004;

class Containers : public SimDevice {
protected:
    bool platformDiskArbitration() override { return true; }

    bool claimedHere(const std::string& bsd)
    {
        namespace da = platform::diskarbitration;
        auto session = da::DASessionCreate(nullptr);
        auto disk = da::DADiskCreateFromBSDName(nullptr, session, bsd.c_str());
        return disk && da::DADiskIsClaimed(disk);
    }

    struct Created {
        uint16_t status;
        uint32_t nsid;
        std::string disk;
    };

    Created create(const char* name, const char* pwd, uint32_t state, const char* projid = nullptr)
    {
        char disk[64] = {};
        Completion done;
        driver_cmd_create_container(con, cntlid, {1'000'000'000, 0, 4096, pwd, state, name, "apfs", projid},
                                    {disk, sizeof disk}, Completion::cb, &done);
        EXPECT_TRUE(done.wait());
        EXPECT_EQ(done.calls, 1);
        uint32_t nsid = 0;
        for (const auto& d : state_devices())
            for (const auto& n : d["namespaces"])
                nsid = std::max(nsid, n["nsid"].get<uint32_t>());
        return {done.status, nsid, disk};
    }

    nlohmann::json state_devices()
    {
        const auto all = state();
        for (const auto& d : all["devices"])
            if (d["fguid"] == fguid)
                return nlohmann::json::array({d});
        return nlohmann::json::array();
    }

    bool hasDisk(const std::string& bsd)
    {
        const auto all = state();
        for (const auto& d : all["disks"])
            if (d["bsd"] == bsd)
                return true;
        return false;
    }

    // Runs a command and returns its status once it has called back exactly once on its queue,
    // after its release.
    uint16_t run(const std::function<void(driver_cb, void*)>& command)
    {
        Completion done;
        command(Completion::cb, &done);
        EXPECT_TRUE(done.wait());
        std::lock_guard l(done.m);
        EXPECT_EQ(done.calls, 1);
        EXPECT_TRUE(done.onQueue);
        EXPECT_TRUE(done.releasedFirst);
        return done.status;
    }
};

TEST_F(Containers, CreateReturnsTheClaimedDiskAndSendsTheDocumentInOrder)
{
    auto c = create("  Box   One  ", "s3cret-pw", 1);
    EXPECT_EQ(c.status, 0);
    ASSERT_FALSE(c.disk.empty());
    EXPECT_EQ(c.disk.rfind("disk", 0), 0u);
    EXPECT_TRUE(hasDisk(c.disk));
    EXPECT_TRUE(claimedHere(c.disk));
    auto ns = container(c.nsid);
    EXPECT_EQ(ns["name"], "Box One");
    EXPECT_EQ(ns["pwd"], 1);
    EXPECT_EQ(ns["size"], 244141ull * 4096);  // rounded up to whole blocks
    EXPECT_TRUE(log.contains("NSMGMT create keys: name,type,password_state,password,one_time_code"));
    EXPECT_FALSE(log.contains("s3cret-pw"));

    auto p = create("Proj", "", 0, "6B1E0C2A-0000-4000-8000-00000000AB01");
    EXPECT_EQ(p.status, 0);
    EXPECT_TRUE(log.contains("NSMGMT create keys: name,type,password_state,password,projid,one_time_code"));
}

TEST_F(Containers, CreateSendsItsRequestsInOrder)
{
    auto c = create("Seq", "", 0);
    ASSERT_EQ(c.status, 0);
    std::vector<Sent> want = {
        {UC_METHOD_ADMIN_CMD, 0x0D, 0, 0, {}},          // NSMGMT create
        {UC_METHOD_NS_AUTH, 0, c.nsid, 0, {}},          // authenticate the new namespace
        {UC_METHOD_ADMIN_CMD, 0x15, c.nsid, 0, {}},     // attach to this controller
        {UC_METHOD_ADMIN_CMD, 0x06, c.nsid, 0, {}},     // identify it for its GUID
        {UC_METHOD_NS_IMPORT, 0, c.nsid, 0, {}},        // publish its disk
    };
    EXPECT_EQ(sent(), want);
}

TEST_F(Containers, EachCommandSendsItsRequestsAndTheDeviceFollows)
{
    auto c = create("Life", "pw-life", 1);
    ASSERT_EQ(c.status, 0);
    const std::string disk = c.disk;
    const uint32_t n = c.nsid;
    struct Row {
        const char* name;
        std::function<void(driver_cb, void*)> command;
        std::vector<Sent> requests;
        std::function<void()> check;
    };
    std::vector<Row> rows = {
        {"terminate", [&](driver_cb cb, void* ctx) { driver_cmd_terminate_container(con, cntlid, n, disk.c_str(), cb, ctx); },
         {{UC_METHOD_NS_TERMINATE, 0, 0, 0, disk}},
         [&] {
             EXPECT_FALSE(hasDisk(disk));
             EXPECT_EQ(container(n)["attached"].size(), 1u);
         }},
        {"import", [&](driver_cb cb, void* ctx) { driver_cmd_import_container(con, cntlid, n, cb, ctx); },
         {{UC_METHOD_NS_IMPORT, 0, n, 0, {}}},
         [&] { EXPECT_TRUE(hasDisk(disk)); }},
        {"eject", [&](driver_cb cb, void* ctx) { driver_cmd_eject_container(con, cntlid, n, disk.c_str(), cb, ctx); },
         {{UC_METHOD_NS_EJECT, 0, n, 0, disk}},
         [&] { EXPECT_FALSE(hasDisk(disk)); }},
        {"import again", [&](driver_cb cb, void* ctx) { driver_cmd_import_container(con, cntlid, n, cb, ctx); },
         {{UC_METHOD_NS_IMPORT, 0, n, 0, {}}},
         [&] { EXPECT_TRUE(hasDisk(disk)); }},
        {"detach", [&](driver_cb cb, void* ctx) { driver_cmd_detach_container(con, cntlid, n, disk.c_str(), false, cb, ctx); },
         {{UC_METHOD_NS_TERMINATE, 0, 0, 0, disk}, {UC_METHOD_ADMIN_CMD, 0x15, n, 1, {}}},
         [&] { EXPECT_TRUE(container(n)["attached"].empty()); }},
        {"attach", [&](driver_cb cb, void* ctx) { driver_cmd_attach_container(con, cntlid, n, "pw-life", false, false, cb, ctx); },
         {{UC_METHOD_NS_AUTH, 0, n, 0, {}}, {UC_METHOD_ADMIN_CMD, 0x15, n, 0, {}}, {UC_METHOD_NS_IMPORT, 0, n, 0, {}}},
         [&] { EXPECT_TRUE(hasDisk(disk)); }},
        {"attach when attached", [&](driver_cb cb, void* ctx) { driver_cmd_attach_container(con, cntlid, n, "pw-life", false, false, cb, ctx); },
         {{UC_METHOD_NS_AUTH, 0, n, 0, {}}, {UC_METHOD_ADMIN_CMD, 0x15, n, 0, {}}, {UC_METHOD_NS_IMPORT, 0, n, 0, {}}},
         [&] { EXPECT_TRUE(hasDisk(disk)); }},
        {"delete", [&](driver_cb cb, void* ctx) { driver_cmd_delete_container(con, cntlid, n, disk.c_str(), cb, ctx); },
         {{UC_METHOD_NS_TERMINATE, 0, 0, 0, disk}, {UC_METHOD_ADMIN_CMD, 0x0D, n, 1, {}}},
         [&] {
             EXPECT_TRUE(container(n).is_null());
             EXPECT_FALSE(hasDisk(disk));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        size_t before = sent().size();
        EXPECT_EQ(run(row.command), 0) << nvme_status_strerror(0, 0);
        auto all = sent();
        EXPECT_EQ(std::vector<Sent>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), row.requests);
        row.check();
    }
    EXPECT_FALSE(log.contains("pw-life"));
}

TEST_F(Containers, WrongPasswordIsRefusedAndTheRightOneAttaches)
{
    auto c = create("Locked", "right-one", 1);
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(run([&](driver_cb cb, void* ctx) { driver_cmd_detach_container(con, cntlid, c.nsid, c.disk.c_str(), false, cb, ctx); }), 0);

    uint16_t st = run([&](driver_cb cb, void* ctx) { driver_cmd_attach_container(con, cntlid, c.nsid, "wrong-one", false, false, cb, ctx); });
    EXPECT_EQ(st, kIncorrectPassword);
    EXPECT_STREQ(nvme_status_strerror(nvme_status_sct(st), nvme_status_sc(st)), "incorrect password");
    EXPECT_TRUE(log.contains("incorrect password"));
    EXPECT_TRUE(container(c.nsid)["attached"].empty());

    EXPECT_EQ(run([&](driver_cb cb, void* ctx) { driver_cmd_attach_container(con, cntlid, c.nsid, "right-one", false, false, cb, ctx); }), 0);
    EXPECT_EQ(container(c.nsid)["attached"].size(), 1u);
    EXPECT_FALSE(log.contains("wrong-one"));
    EXPECT_FALSE(log.contains("right-one"));
}

TEST_F(Containers, ForceDetachesEveryOtherControllerFirst)
{
    auto c = create("Shared", "", 0);
    ASSERT_EQ(c.status, 0);
    ASSERT_FALSE(harness->control({{"op", "host.add"}, {"hostid", "other-host"}, {"device", fguid}, {"port", 2}}).contains("error"));
    ASSERT_FALSE(harness->control({{"op", "attach"}, {"device", fguid}, {"nsid", c.nsid}, {"host", "other-host"}}).contains("error"));
    ASSERT_EQ(container(c.nsid)["attached"].size(), 2u);

    size_t before = sent().size();
    EXPECT_EQ(run([&](driver_cb cb, void* ctx) { driver_cmd_detach_container(con, cntlid, c.nsid, c.disk.c_str(), true, cb, ctx); }), 0);
    auto all = sent();
    ASSERT_EQ(all.size(), before + 3);
    EXPECT_EQ(all[before].opcode, 0x06);                      // the controllers attached to it
    EXPECT_EQ(all[before].cdw10, 0x12u | 1u << 16);
    EXPECT_EQ(all[before + 2].cdw10, 1u | 1u << 31);          // detach with force
    EXPECT_TRUE(container(c.nsid)["attached"].empty());

    ASSERT_FALSE(harness->control({{"op", "attach"}, {"device", fguid}, {"nsid", c.nsid}, {"host", "other-host"}}).contains("error"));
    EXPECT_EQ(run([&](driver_cb cb, void* ctx) { driver_cmd_attach_container(con, cntlid, c.nsid, "", false, true, cb, ctx); }), 0);
    auto attached = container(c.nsid)["attached"];
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_NE(attached[0], "other-host");
    EXPECT_TRUE(hasDisk(c.disk));
}

// The list of the controllers a container is attached to may be empty: a forced attach of a
// container nobody holds detaches it from nobody and attaches it here.
TEST_F(Containers, AForcedAttachOfAContainerNobodyHoldsAttachesIt)
{
    auto c = create("Free", "", 0);
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(run([&](driver_cb cb, void* ctx) { driver_cmd_detach_container(con, cntlid, c.nsid, c.disk.c_str(), false, cb, ctx); }), 0);
    ASSERT_TRUE(container(c.nsid)["attached"].empty());
    EXPECT_EQ(run([&](driver_cb cb, void* ctx) { driver_cmd_attach_container(con, cntlid, c.nsid, "", false, true, cb, ctx); }), 0);
    EXPECT_EQ(container(c.nsid)["attached"].size(), 1u);
    EXPECT_TRUE(hasDisk(c.disk));
}

// On a device without a password, an inherited container is made and opened with the empty text
// as the device's; a custom container does not open through the device password it lacks.
TEST_F(Containers, WithoutADevicePasswordOnlyAnInheritedContainerTakesTheEmptyOne)
{
    auto inherited = create("Heir", "", 2);
    ASSERT_EQ(inherited.status, 0);
    EXPECT_EQ(container(inherited.nsid)["attached"].size(), 1u);
    auto custom = create("Own", "own-pw", 1);
    ASSERT_EQ(custom.status, 0);
    ASSERT_EQ(run([&](driver_cb cb, void* ctx) { driver_cmd_detach_container(con, cntlid, custom.nsid, custom.disk.c_str(), false, cb, ctx); }), 0);
    EXPECT_EQ(run([&](driver_cb cb, void* ctx) { driver_cmd_attach_container(con, cntlid, custom.nsid, "", true, false, cb, ctx); }),
              kIncorrectPassword);
    EXPECT_TRUE(container(custom.nsid)["attached"].empty());
}

// A device with a password of its own, a passkey container of a project it does not know and
// an unlocked project it knows.
class ProtectedContainers : public Containers {
protected:
    static constexpr const char* kDevicePassword = "Dev1ce-pw";
    static constexpr const char* kUnknownProject = "6B1E0C2A-0000-4000-8000-00000000AB02";
    static constexpr const char* kKnownProject = "6B1E0C2A-0000-4000-8000-00000000AB03";
    void adjust(nlohmann::json& scenario) override
    {
        auto& d = scenario["devices"][0];
        d["password"] = kDevicePassword;
        d["namespaces"].push_back({{"name", "Orphan"}, {"size", 1000000000}, {"lbaf", 0}, {"pwd", 3},
                                   {"projid", kUnknownProject}, {"attached", nlohmann::json::array()}});
        d["projects"] = nlohmann::json::array({{{"projid", kKnownProject}}});
    }
    size_t containers() { return state_devices()[0]["namespaces"].size(); }
    uint32_t nsidOf(const std::string& name)
    {
        // Kept in a local: a loop over a member of the temporary answer would outlive it.
        const nlohmann::json devices = state_devices();
        for (const auto& n : devices[0]["namespaces"])
            if (n["name"] == name)
                return n["nsid"];
        return 0;
    }
};

// Refused creations leave nothing behind: an inherited container is made only with the device
// password, which the host authenticates it with next; a passkey one only for a known project.
TEST_F(ProtectedContainers, ACreationTheDeviceRefusesLeavesNoContainer)
{
    const size_t before = containers();
    struct Case {
        const char* name;
        const char* password;
        uint32_t state;
        const char* projid;
        uint16_t status;
    } cases[] = {
        {"wrong device password", "not-the-device-pw", 2, nullptr, kIncorrectPassword},
        {"empty, the device having one", "", 2, nullptr, kIncorrectPassword},
        {"unknown project", "", 3, kUnknownProject, kInvalidField},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(create("Heir", c.password, c.state, c.projid).status, c.status);
        EXPECT_EQ(containers(), before);
    }
    auto made = create("Heir", kDevicePassword, 2);
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(containers(), before + 1);
    EXPECT_FALSE(log.contains(kDevicePassword));
}

// No password opens a passkey container whose project the device does not know, not even the
// empty one; the device password given as the device's still does.
TEST_F(ProtectedContainers, APasskeyContainerOfAnUnknownProjectTakesNoPassword)
{
    const uint32_t orphan = nsidOf("Orphan");
    ASSERT_NE(orphan, 0u);
    for (const char* password : {"", "anything"})
        EXPECT_EQ(run([&](driver_cb cb, void* ctx) { driver_cmd_attach_container(con, cntlid, orphan, password, false, false, cb, ctx); }),
                  kIncorrectPassword) << password;
    EXPECT_TRUE(container(orphan)["attached"].empty());
    EXPECT_EQ(run([&](driver_cb cb, void* ctx) { driver_cmd_attach_container(con, cntlid, orphan, kDevicePassword, true, false, cb, ctx); }), 0);
    EXPECT_EQ(container(orphan)["attached"].size(), 1u);
}

// A passkey container of a known, unlocked project is made with the password the host keeps for
// the device (as the creation sheet sends it) or with none, and opens with either; no other text
// opens it.
TEST_F(ProtectedContainers, APasskeyContainerOfAnUnlockedProjectOpensWithTheDevicePasswordOrNone)
{
    struct Case {
        const char* name;
        const char* password;
    } cases[] = {{"Kept", kDevicePassword}, {"Bare", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = create(c.name, c.password, 3, kKnownProject);
        ASSERT_EQ(made.status, 0);
        EXPECT_EQ(container(made.nsid)["attached"].size(), 1u);
        ASSERT_EQ(run([&](driver_cb cb, void* ctx) { driver_cmd_detach_container(con, cntlid, made.nsid, made.disk.c_str(), false, cb, ctx); }), 0);
        for (const char* password : {"", kDevicePassword}) {
            EXPECT_EQ(run([&](driver_cb cb, void* ctx) { driver_cmd_attach_container(con, cntlid, made.nsid, password, false, false, cb, ctx); }),
                      0) << password;
            ASSERT_EQ(run([&](driver_cb cb, void* ctx) { driver_cmd_detach_container(con, cntlid, made.nsid, made.disk.c_str(), false, cb, ctx); }), 0);
        }
        EXPECT_EQ(run([&](driver_cb cb, void* ctx) { driver_cmd_attach_container(con, cntlid, made.nsid, "anything", false, false, cb, ctx); }),
                  kIncorrectPassword);
        EXPECT_TRUE(container(made.nsid)["attached"].empty());
    }
    EXPECT_FALSE(log.contains(kDevicePassword));
}

TEST_F(Containers, OversizedPasswordFailsTheStageAndSendsNothing)
{
    std::string pw(5000, 'p');
    char disk[64] = "untouched";
    Completion done;
    driver_cmd_create_container(con, cntlid, {1'000'000, 0, 4096, pw.c_str(), 1, "Big", "apfs", nullptr},
                                {disk, sizeof disk}, Completion::cb, &done);
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.status, 0);  // no request failed; the caller finds no disk name
    EXPECT_STREQ(disk, "untouched");
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(log.contains(pw.substr(0, 64)));
}

// The namespace data block of a create as the device received it: a row of hex for each 32 bytes
// that are not all zero, after the block's size.
std::string blockRows(const std::vector<uint8_t>& block)
{
    std::string out = std::to_string(block.size()) + " bytes\n";
    for (size_t row = 0; row < block.size(); row += 32) {
        const size_t end = std::min(block.size(), row + 32);
        bool zero = true;
        for (size_t i = row; i < end; ++i)
            zero = zero && block[i] == 0;
        if (zero)
            continue;
        char offset[20];
        std::snprintf(offset, sizeof offset, "%04zx", row);
        out += offset;
        for (size_t i = row; i < end; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%s%02x", i % 8 ? "" : " ", block[i]);
            out += hex;
        }
        out += '\n';
    }
    return out;
}

// The size in blocks rounded up, the format's index in its four bits, the shared flag and the
// document behind them, for containers with and without a password and a project.
TEST_F(Containers, TheCreateBlockKeepsItsBytes)
{
    struct Row {
        const char* golden;
        driver_new_container container;
    };
    const Row rows[] = {
        {"ns_create_plain.txt", {1'000'000'000, 0, 4096, "", 0, "Plain", "apfsi", nullptr}},
        {"ns_create_password.txt", {(8ull << 30) + 1, 2, 512, "Quarter1y-pass", 1, "  Two  Spaces ", "exfat", nullptr}},
        {"ns_create_project.txt",
         {1'000'000, 0x13, 4096, "Stored-pw-1", 3, "Team", "apfsx", "c0ffee00-0000-4000-8000-000000000001"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.golden);
        harness->requests().clear();
        char disk[64] = {};
        Completion done;
        driver_cmd_create_container(con, cntlid, row.container, {disk, sizeof disk}, Completion::cb, &done);
        ASSERT_TRUE(done.wait());
        std::optional<std::vector<uint8_t>> block;
        for (const auto& r : harness->requests().all())
            if (r.opcode == 0x0D && r.cdw[0] == 0)
                block = r.data;
        ASSERT_TRUE(block) << "no create was sent";
        quiven::test::expectGolden(row.golden, blockRows(*block));
    }
}

class LockedProject : public Containers {
protected:
    void adjust(nlohmann::json& scenario) override
    {
        scenario["devices"][0]["lockedProjects"] = {"6B1E0C2A-0000-4000-8000-00000000AB02"};
    }
};

TEST_F(LockedProject, CreateInALockedProjectIsRefused)
{
    auto c = create("Proj", "", 0, "6B1E0C2A-0000-4000-8000-00000000AB02");
    EXPECT_EQ(c.status, 0x0e14);
    EXPECT_TRUE(log.contains("project is locked"));
    EXPECT_TRUE(c.disk.empty());
}

}  // namespace

namespace {

// The pool holds as many containers as it already has, and its free space after parity is a
// little over one container of the tests' size.
class FullPool : public Containers {
protected:
    void adjust(nlohmann::json& scenario) override
    {
        auto& d = scenario["devices"][0];
        d["maxContainers"] = d["namespaces"].size() + 1;
    }
};

TEST_F(FullPool, CreateBeyondTheMostContainersIsRefusedAsUnavailable)
{
    auto first = create("One", "", 0);
    EXPECT_EQ(first.status, 0);
    auto second = create("Two", "", 0);
    EXPECT_EQ(second.status, 0x022c) << "SCT 1, SC 0x16";
    EXPECT_TRUE(log.contains("namespace is unavailable"));
    EXPECT_TRUE(second.disk.empty());
}

class NarrowPool : public Containers {
protected:
    void adjust(nlohmann::json& scenario) override
    {
        // Two SSDs keep half the capacity for parity: 1.5 GB free, 1 GB containers.
        auto& d = scenario["devices"][0];
        d["namespaces"] = nlohmann::json::array();
        d["ssds"] = 2;
        d["capacity"] = 3'000'000'000ull;
    }
};

TEST_F(NarrowPool, CreateBeyondTheFreeSpaceAfterParityIsRefused)
{
    EXPECT_EQ(create("One", "", 0).status, 0);
    // 0.5 GB are left: the whole capacity would hold another, the space after parity does not.
    auto second = create("Two", "", 0);
    EXPECT_EQ(second.status, 0x022a) << "SCT 1, SC 0x15";
    EXPECT_TRUE(log.contains("namespace insufficient capacity"));
}

}  // namespace
