// The rules behind a device's versions, recovery state, need of set-up, hosts, handoff display
// data and protection: tables of records, each row one rule or edge.
#include "driverclient/DeviceSetupRules.h"
#include "driverclient/ProtectionRules.h"

#include <gtest/gtest.h>

namespace quiven {


namespace {

// Builds a firmware record with pool, slot and pwd. The defaults, slot 1 and a tpm, are the
// ordinary case, so a row names only what it varies. An unset pwd still leaves a tpm record
// behind; withTpm = false leaves none. The optional return type lets a row put std::nullopt in the
// same place for a missing record.
std::optional<LogFWInfo> fwinfo(std::optional<std::string> poolState, std::optional<int64_t> pwd,
                                std::optional<int64_t> slot = 1, bool withTpm = true)
{
    LogFWInfo f;
    f.qvn = QvnInfo{};
    f.qvn->slot = slot;
    f.pool = PoolInfo{};
    f.pool->state = std::move(poolState);
    // Without a tpm the pwd argument is ignored: the "no tpm" protection row passes 1 and still
    // expects no protection.
    if (withTpm) {
        f.tpm = TPMInfo{};
        f.tpm->pwd = pwd;
    }
    return f;
}

// hwconf(std::nullopt) is a record whose mode is unset, a different case from having no record,
// which rows write as a bare std::nullopt.
std::optional<LogHWConf> hwconf(std::optional<int64_t> mode)
{
    LogHWConf h;
    h.mode = mode;
    return h;
}

// The defaults describe a running port with loop and aer unset, which both the host list and the
// handoff names accept, so each further argument shows the effect of one field.
PortInfo port(std::optional<std::string> hostid, std::optional<std::string> hostname,
              std::optional<std::string> state = "PS_QRUN", std::optional<bool> loop = std::nullopt,
              std::optional<bool> aer = std::nullopt, std::optional<std::string> hostdrv = std::nullopt)
{
    PortInfo p;
    p.hostid = std::move(hostid);
    p.hostname = std::move(hostname);
    p.state = std::move(state);
    p.loop = loop;
    p.aer = aer;
    p.hostdrv = std::move(hostdrv);
    return p;
}

}  // namespace

TEST(SetupRules, TheLowestVendorVersionOfThePorts)
{
    std::map<uint16_t, DriverPort> ports;
    // With no ports there is no lowest version, so the result is empty and not 0.0.0.
    EXPECT_FALSE(lowestVendorVersion(ports));
    ports.emplace(1, DriverPort(std::nullopt, "f"));
    ports.emplace(2, DriverPort(std::nullopt, "f"));
    ports.at(1).setVendorVer({1, 4, 2});
    ports.at(2).setVendorVer({1, 3, 9});
    // The second number decides before the third: 1.3.9 is below 1.4.2 although 9 is greater than
    // 2.
    EXPECT_EQ(lowestVendorVersion(ports), (VendorVersion{1, 3, 9}));
}

TEST(SetupRules, ReleaseTextsAndTheRecoverySlot)
{
    // The empty piece between the two dots is skipped, which leaves 1, 5 and 0.
    EXPECT_EQ(VendorVersion::fromRelease("1..5.0"), (VendorVersion{1, 5, 0}));
    EXPECT_EQ(VendorVersion::fromRelease("2.0.1"), (VendorVersion{2, 0, 1}));
    // A piece that is no number is dropped; a fourth number makes it no version.
    EXPECT_EQ(VendorVersion::fromRelease("1.5.0.beta"), (VendorVersion{1, 5, 0}));
    // Exactly three numbers must remain. "1.5.0-b2" loses its last piece, "0-b2", and is left with
    // two. 70000 is more than 16 bits hold and 256 more than 8 bits hold; both texts are refused,
    // not wrapped round.
    for (const char* unusable : {"2.0", "1.5.0-b2", "70000.1.1", "1.256.0", "", "1.5.0.2", "1.5.0.2.7", "-1.5.0"})
        EXPECT_FALSE(VendorVersion::fromRelease(unusable)) << unusable;

    // The answer has three states: slot 0 is recovery, slot 1 is not, and a missing slot or record
    // gives no answer, which callers must not read as false.
    EXPECT_EQ(recoveryState(fwinfo("PLS_ONLINE", 0, 0)), true);
    EXPECT_EQ(recoveryState(fwinfo("PLS_ONLINE", 0, 1)), false);
    EXPECT_EQ(recoveryState(fwinfo("PLS_ONLINE", 0, std::nullopt)), std::nullopt);
    EXPECT_EQ(recoveryState(std::nullopt), std::nullopt);
}

TEST(SetupRules, NeedsSetup)
{
    struct Case {
        const char* name;
        VendorVersion firmware;
        std::optional<LogHWConf> hwconf;
        std::optional<LogFWInfo> fwinfo;
        bool recovery;
        bool needs;
    };
    // On 1.5.0 the tpm's pwd decides: 0 needs set-up, while 1 does not even with mode -1. On 1.5.1
    // only mode -1 needs it, whatever the pwd. A missing value means no set-up. The last five rows
    // keep mode -1 and each breaks one other condition: recovery, pool state, firmware record or
    // known version.
    const Case cases[] = {
        {"1.5.0 without a device password", {1, 5, 0}, hwconf(0), fwinfo("PLS_ONLINE", 0), false, true},
        {"1.5.0 with a device password", {1, 5, 0}, hwconf(-1), fwinfo("PLS_ONLINE", 1), false, false},
        {"1.5.0 without tpm", {1, 5, 0}, hwconf(-1), fwinfo("PLS_ONLINE", 0, 1, false), false, false},
        {"1.5.0 without pwd", {1, 5, 0}, hwconf(-1), fwinfo("PLS_ONLINE", std::nullopt), false, false},
        {"1.5.1 mode -1, tpm not looked at", {1, 5, 1}, hwconf(-1), fwinfo("PLS_ONLINE", 1), false, true},
        {"1.5.1 mode 0", {1, 5, 1}, hwconf(0), fwinfo("PLS_ONLINE", 0), false, false},
        {"1.5.1 mode 2", {1, 5, 1}, hwconf(2), fwinfo("PLS_ONLINE", 0), false, false},
        {"1.5.1 no mode", {1, 5, 1}, hwconf(std::nullopt), fwinfo("PLS_ONLINE", 0), false, false},
        {"1.5.1 no hwconf", {1, 5, 1}, std::nullopt, fwinfo("PLS_ONLINE", 0), false, false},
        {"recovery firmware", {1, 5, 1}, hwconf(-1), fwinfo("PLS_ONLINE", 0), true, false},
        {"offline pool", {1, 5, 1}, hwconf(-1), fwinfo("PLS_OFFLINE", 0), false, false},
        {"no pool state", {1, 5, 1}, hwconf(-1), fwinfo(std::nullopt, 0), false, false},
        {"no firmware record", {1, 5, 1}, hwconf(-1), std::nullopt, false, false},
        {"unknown firmware 0.0.0", {}, hwconf(-1), fwinfo("PLS_ONLINE", 0), false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(needsSetup(c.firmware, c.hwconf, c.fwinfo, c.recovery), c.needs) << c.name;
}

TEST(SetupRules, HostsOfThePorts)
{
    LogPortInfo page;
    // Port 1 is this host, and ports 2 to 7 each change one thing about an acceptable port. Port 8
    // sets loop and aer to an explicit false, which must not shut it out.
    page.portinfos = {
        {"1", port("self", "This Mac")},
        {"2", port("h2", "Looped", "PS_QRUN", true)},
        {"3", port("h3", "Linking", "PS_LINK")},
        {"4", port("h4", "Linux box", "PS_QRUN", std::nullopt, std::nullopt, "quiven-linux 1.0")},
        {"5", port("h5", "No state", std::nullopt)},
        {"6", port("h6", std::nullopt)},
        {"7", port(std::nullopt, "No id")},
        {"8", port("h8", "Other", "PS_QRUN", false, false)},
    };
    // Port 5 stays: a missing state counts as running here, while PS_LINK does not.
    const HostNames all = {{"self", "This Mac"}, {"h5", "No state"}, {"h8", "Other"}};
    EXPECT_EQ(hostsOfPorts(page, "self", false, {CtlrPortDriverPrefix::linux}), all);
    HostNames others = all;
    others.erase("self");
    // The flag leaves out the host whose id equals the second argument; the other entries stay the
    // same.
    EXPECT_EQ(hostsOfPorts(page, "self", true, {CtlrPortDriverPrefix::linux}), others);
    // Without the driver prefix the Linux host is there too.
    EXPECT_EQ(hostsOfPorts(page, "self", false, {}).count("h4"), 1u);

    // A host on two ports keeps the name of the port visited last.
    page.portinfos = {{"1", port("h", "first")}, {"2", port("h", "second")}};
    EXPECT_EQ(hostsOfPorts(page, "self", false, {}), (HostNames{{"h", "second"}}));
}

TEST(SetupRules, HandoffMetadataNamesTheHostsOfRunningPorts)
{
    const HandoffConfig config{HandoffType::push, "src", "dst", "f", "n", "src"};
    struct Case {
        const char* name;
        PortInfo source;
        std::string srcHostname;
    };
    // An unset or true aer passes, but false blanks the name, unlike in the host list. A missing
    // state also blanks it here.
    const Case cases[] = {
        {"running", port("src", "Source"), "Source"},
        {"aer true", port("src", "Source", "PS_QRUN", false, true), "Source"},
        {"aer false", port("src", "Source", "PS_QRUN", false, false), ""},
        {"no state (counted by the host list)", port("src", "Source", std::nullopt), ""},
        {"looped", port("src", "Source", "PS_QRUN", true), ""},
        {"no host name", port("src", std::nullopt), ""},
    };
    for (const auto& c : cases) {
        LogPortInfo page;
        // The destination port is sound in each row, so a rejected source must blank its own name
        // and leave "Destination" alone.
        page.portinfos = {{"1", c.source}, {"2", port("dst", "Destination")}};
        auto metadata = handoffMetadataOf(config, "Finance", page);
        EXPECT_EQ(metadata, (HandoffSessionMetadata{"Finance", c.srcHostname, "Destination", config})) << c.name;
    }
    // Without a port page the metadata is still made: both host names are empty and the config is
    // carried over.
    EXPECT_EQ(handoffMetadataOf(config, "Finance", std::nullopt), (HandoffSessionMetadata{"Finance", "", "", config}));
}

TEST(ProtectionRules, DevicePredicates)
{
    struct Case {
        const char* name;
        VendorVersion firmware;
        std::optional<LogHWConf> hwconf;
        std::optional<LogFWInfo> fwinfo;
        bool passkey, password, none;
    };
    // Passkey needs mode 2 with pwd 1, and unprotected needs mode 0 with pwd 0. Password holds for
    // mode 1 with pwd 1, and also for the rows up to 1.5.0 whatever their records, so a 1.5.0
    // device can be both password protected and unprotected. All three can be false too, as with
    // mode 2 and pwd 0, so none may be derived from the others.
    const Case cases[] = {
        {"not attached (0.0.0, no records)", {}, std::nullopt, std::nullopt, false, true, false},
        {"1.5.0 unprotected records", {1, 5, 0}, hwconf(0), fwinfo("PLS_ONLINE", 0), false, true, true},
        {"1.5.1 unprotected records", {1, 5, 1}, hwconf(0), fwinfo("PLS_ONLINE", 0), false, false, true},
        {"1.5.1 mode 1 pwd 1", {1, 5, 1}, hwconf(1), fwinfo("PLS_ONLINE", 1), false, true, false},
        {"1.5.1 mode 1 pwd 0", {1, 5, 1}, hwconf(1), fwinfo("PLS_ONLINE", 0), false, false, false},
        {"mode 2 pwd 1", {1, 6, 0}, hwconf(2), fwinfo("PLS_ONLINE", 1), true, false, false},
        {"mode 2 pwd 0", {1, 6, 0}, hwconf(2), fwinfo("PLS_ONLINE", 0), false, false, false},
        {"mode 0 pwd 0 on 1.6.0", {1, 6, 0}, hwconf(0), fwinfo("PLS_ONLINE", 0), false, false, true},
        {"mode 0 pwd 0 on 1.4.0", {1, 4, 0}, hwconf(0), fwinfo("PLS_ONLINE", 0), false, true, true},
        {"mode 0 pwd 1", {1, 6, 0}, hwconf(0), fwinfo("PLS_ONLINE", 1), false, false, false},
        {"mode 3", {1, 6, 0}, hwconf(3), fwinfo("PLS_ONLINE", 1), false, false, false},
        {"no tpm", {1, 6, 0}, hwconf(2), fwinfo("PLS_ONLINE", 1, 1, false), false, false, false},
        {"no mode", {1, 6, 0}, hwconf(std::nullopt), fwinfo("PLS_ONLINE", 0), false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(passkeyProtected(c.hwconf, c.fwinfo), c.passkey) << c.name;
        // Only this predicate takes the firmware: mode 0 with pwd 0 gives true on 1.4.0 and false
        // on 1.6.0.
        EXPECT_EQ(passwordProtected(c.firmware, c.hwconf, c.fwinfo), c.password) << c.name;
        EXPECT_EQ(unprotected(c.hwconf, c.fwinfo), c.none) << c.name;
    }
}

TEST(ProtectionRules, InheritedOnlyForPwd2OnAnUnprotectedDevice)
{
    // Returns an optional so that a container with an unset pwd and no container at all can both
    // be passed.
    auto container = [](std::optional<int64_t> pwd) {
        NSInfo n;
        n.pwd = pwd;
        return std::optional<NSInfo>(n);
    };
    EXPECT_TRUE(passwordInherited(hwconf(0), fwinfo("PLS_ONLINE", 0), container(2)));
    EXPECT_FALSE(passwordInherited(hwconf(1), fwinfo("PLS_ONLINE", 1), container(2)));
    // Without a tpm the device does not count as unprotected, so even pwd 2 inherits nothing.
    EXPECT_FALSE(passwordInherited(hwconf(0), fwinfo("PLS_ONLINE", 0, 1, false), container(2)));
    // The neighbours of 2 and an unset pwd are refused on the same device that accepts 2, so the
    // match is exact and not a threshold.
    for (std::optional<int64_t> pwd : {std::optional<int64_t>(0), std::optional<int64_t>(1),
                                       std::optional<int64_t>(3), std::optional<int64_t>()})
        EXPECT_FALSE(passwordInherited(hwconf(0), fwinfo("PLS_ONLINE", 0), container(pwd)));
    EXPECT_FALSE(passwordInherited(hwconf(0), fwinfo("PLS_ONLINE", 0), std::nullopt));
}

}  // namespace quiven
