// The stand-in's standard NVMe fields read through the standard's own structure definitions
// (libnvme's public headers) and held against the stand-in's state: Identify Controller and
// Namespace, the register block, and the error, SMART and firmware-slot pages, for every device
// of the scenario.
#include "StandardReader.h"

#include <nvme/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// Reads a simulated device's answers as raw bytes, lays libnvme's structures over them and holds
// the fields against the state the harness reports. Each test runs once for each of the two
// models: SetUp finds the device by its platform name and takes the controller and host of its
// first port, through which the pages and Identify data are then fetched. Where two pages tell of
// the same thing, such as the error log and SMART, they are also compared with each other.
template <class T>
T as(const std::vector<uint8_t>& data)
{
    T v{};
    // Copies no more than the smaller of the two sizes, so fields beyond a short answer stay zero.
    // A copy also avoids reading the bytes through a pointer of the wrong alignment.
    std::memcpy(&v, data.data(), std::min(sizeof v, data.size()));
    return v;
}

// The standard's 16-byte counters are little-endian; the low 8 bytes are the whole value as long
// as it stays below 2^64.
uint64_t counter(const uint8_t (&c)[16])
{
    uint64_t v = 0;
    std::memcpy(&v, c, 8);
    return v;
}

// The status code moved past the phase bit, which gives 4, the form in which the reader returns a
// status.
constexpr uint16_t kInvalidField = 0x02 << 1;
constexpr uint8_t kFirmwareSlotPage = 0x03;

class StandardFields : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        state = reader.state();
        for (const auto& d : state["devices"])
            if (d["platform"] == GetParam())
                device = d;
        // Without a match device stays null, and this fatal check keeps the test body from
        // running.
        ASSERT_TRUE(device.is_object());
        ASSERT_TRUE(reader.open(device["fguid"]));
        cntlid = device["ports"][0]["cntlid"];
        hostid = device["ports"][0]["hostid"];
    }
    std::vector<uint8_t> identify(uint8_t cns, uint32_t nsid)
    {
        auto a = reader.identify(cntlid, cns, nsid);
        // Not fatal, since the function has to return a value; the data is handed on even after a
        // failure.
        EXPECT_EQ(a.status, 0);
        return a.data;
    }
    std::vector<uint8_t> page(uint8_t lid, uint32_t bytes)
    {
        auto a = reader.logPage(cntlid, lid, bytes);
        EXPECT_EQ(a.status, 0);
        return a.data;
    }
    StandardReader reader;
    nlohmann::json state, device;
    uint16_t cntlid = 0;
    std::string hostid;
};

TEST_P(StandardFields, IdentifyControllerAgreesWithTheModel)
{
    auto id = as<nvme_id_ctrl>(identify(NVME_IDENTIFY_CNS_CTRL, 0));
    auto scenario = reader.scenarioDevice(device["fguid"]);
    // The scenario writes the id as hex text without a prefix, hence base 16: "1e5d" is 7773.
    uint16_t vendor = uint16_t(std::stoul(scenario.value("pciVendor", std::string("1e5d")), nullptr, 16));
    EXPECT_EQ(id.vid, vendor);
    EXPECT_EQ(id.ssvid, vendor);
    // Major version in the upper 16 bits and minor in the next byte: 1.4.
    EXPECT_EQ(id.ver, 0x00010400u);
    EXPECT_EQ(id.cntrltype, NVME_CTRL_CNTRLTYPE_IO);
    EXPECT_NE(id.ieee[0] | id.ieee[1] | id.ieee[2], 0);
    bool ports = device["portCount"].get<int>() > 1;
    EXPECT_EQ(bool(id.cmic & NVME_CTRL_CMIC_MULTI_PORT), ports);
    // A second host also means a second controller, even on a device with one port.
    EXPECT_EQ(bool(id.cmic & NVME_CTRL_CMIC_MULTI_CTRL), ports || state["hosts"].size() > 1);
    // Masked, so that other capabilities may be announced without failing the test.
    EXPECT_EQ(id.oacs & (NVME_CTRL_OACS_SECURITY | NVME_CTRL_OACS_FW | NVME_CTRL_OACS_NS_MGMT),
              NVME_CTRL_OACS_SECURITY | NVME_CTRL_OACS_FW | NVME_CTRL_OACS_NS_MGMT);
    EXPECT_EQ(id.frmw & NVME_CTRL_FRMW_NR_SLOTS, 1 << 1);
    EXPECT_EQ(id.frmw & NVME_CTRL_FRMW_1ST_RO, 0);
    // Temperatures are in kelvin, so this asks for a warning threshold above 0 degrees Celsius.
    EXPECT_GT(id.wctemp, 273);
    EXPECT_GT(id.cctemp, id.wctemp);
    // MDTS: a limit, in minimum pages (CAP.MPSMIN), of the port's size.
    auto regs = reader.registers(cntlid);
    ASSERT_TRUE(regs);
    uint64_t cap = as<uint64_t>(*regs);
    // 0 would mean no limit, and the formula below would not hold. As an example, 5 with MPSMIN 0
    // gives 2 to the power 17, or 131072 bytes.
    ASSERT_NE(id.mdts, 0);
    EXPECT_EQ(uint64_t{1} << (id.mdts + 12 + NVME_CAP_MPSMIN(cap)), device["ports"][0]["mdts"].get<uint64_t>());
    // strnlen because the field has a fixed size and a name that fills it need not end in a zero
    // byte.
    std::string nqn(id.subnqn, strnlen(id.subnqn, sizeof id.subnqn));
    EXPECT_TRUE(nqn.starts_with("nqn.2014-08.org.nvmexpress:uuid:")) << nqn;
    EXPECT_EQ(nqn.size(), 32u + 36u);
    // The vendor areas stay where the device's own tools read them.
    std::string vendorJson(reinterpret_cast<const char*>(id.vs), strnlen(reinterpret_cast<const char*>(id.vs), sizeof id.vs));
    EXPECT_EQ(nlohmann::json::parse(vendorJson)["fguid"], device["fguid"]);
}

TEST_P(StandardFields, IdentifyNamespaceActiveAndInactive)
{
    // Asking for all namespaces returns what they have in common, here the table of block formats.
    auto formats = as<nvme_id_ns>(identify(NVME_IDENTIFY_CNS_NS, NVME_NSID_ALL));
    int active = 0, inactive = 0;
    for (const auto& n : device["namespaces"]) {
        auto raw = identify(NVME_IDENTIFY_CNS_NS, n["nsid"]);
        auto id = as<nvme_id_ns>(raw);
        const auto& attached = n["attached"];
        if (std::find(attached.begin(), attached.end(), hostid) != attached.end()) {
            ++active;
            // The low four bits of flbas choose the format, and ds is a power of two: 12 means
            // blocks of 4096 bytes.
            uint64_t block = uint64_t{1} << formats.lbaf[id.flbas & 0xF].ds;
            EXPECT_EQ(id.nsze * block, n["size"].get<uint64_t>());
            EXPECT_EQ(id.nsze, id.ncap);
            std::string vendorJson(reinterpret_cast<const char*>(raw.data() + 384));
            EXPECT_EQ(nlohmann::json::parse(vendorJson)["name"], n["name"]);
        } else {
            ++inactive;
            // A namespace not attached to this host answers with success and a structure of 4096
            // zero bytes.
            EXPECT_EQ(std::count(raw.begin(), raw.end(), 0), 4096) << n["name"];
        }
    }
    // Both kinds must occur, otherwise one branch above would pass without having been tested.
    EXPECT_GT(active, 0);
    EXPECT_GT(inactive, 0);
}

TEST_P(StandardFields, RegistersAnnounceTheSubsystemReset)
{
    auto regs = reader.registers(cntlid);
    ASSERT_TRUE(regs);
    uint64_t cap = as<uint64_t>(*regs);
    EXPECT_EQ(NVME_CAP_NSSRC(cap), 1u);
    EXPECT_EQ(NVME_CAP_MPSMIN(cap), 0u);
    // The version register follows the 8 bytes of CAP and must agree with the one in Identify
    // Controller.
    EXPECT_EQ(as<uint32_t>({regs->begin() + 8, regs->begin() + 12}), 0x00010400u);
}

// The controller judges a transfer by the command's NUMD, not by the size of the host's buffer.
TEST_P(StandardFields, TransfersAboveMdtsAreRefused)
{
    const uint32_t mdts = device["ports"][0]["mdts"];
    EXPECT_EQ(reader.logPage(cntlid, NVME_LOG_LID_SMART, 512, mdts).status, 0);
    // The third argument is the length the command asks for, the fourth the size of the buffer.
    EXPECT_EQ(reader.logPage(cntlid, NVME_LOG_LID_SMART, 512, mdts + 4096).status, 0) << "a larger buffer only";
    EXPECT_EQ(reader.logPage(cntlid, 0xC2, mdts, mdts).status, 0) << "exactly the limit";
    EXPECT_EQ(reader.logPage(cntlid, 0xC2, mdts + 4096, mdts + 4096).status, kInvalidField);
}

TEST_P(StandardFields, ErrorLogAndSmartAgree)
{
    auto errors = page(NVME_LOG_LID_ERROR, 64 * sizeof(nvme_error_log_page));
    auto formats = as<nvme_id_ns>(identify(NVME_IDENTIFY_CNS_NS, NVME_NSID_ALL));
    std::map<uint32_t, uint64_t> sizes;
    for (const auto& n : device["namespaces"])
        sizes[n["nsid"]] = n["size"].get<uint64_t>();
    uint64_t entries = 0, media = 0;
    for (size_t at = 0; at + sizeof(nvme_error_log_page) <= errors.size(); at += sizeof(nvme_error_log_page)) {
        auto e = as<nvme_error_log_page>({errors.begin() + at, errors.begin() + at + sizeof(nvme_error_log_page)});
        // A count of 0 marks an unused entry; the used ones come first.
        if (e.error_count == 0)
            break;
        ++entries;
        // Bits 9 to 11 hold the status code type, and type 2 is a media error: a status field of
        // 0x502 gives 2.
        media += (e.status_field >> 9 & 7) == 2;
        if (e.nsid == 0)
            continue;
        // Checked before the lookup below, which would add a missing nsid with size 0.
        ASSERT_TRUE(sizes.count(e.nsid)) << e.nsid;
        EXPECT_LT(e.lba << formats.lbaf[0].ds, sizes[e.nsid]);  // the smallest block size
    }
    ASSERT_GT(entries, 0u);

    auto pool = page(0xC9, 4096);  // the pool statistics count the same commands
    auto stats = nlohmann::json::parse(std::string(pool.begin(), pool.end()));
    auto smart = as<nvme_smart_log>(page(NVME_LOG_LID_SMART, 512));
    EXPECT_EQ(counter(smart.num_err_log_entries), entries);
    EXPECT_EQ(counter(smart.media_errors), media);
    EXPECT_EQ(counter(smart.host_reads), stats["pool"]["ios_reads"].get<uint64_t>());
    EXPECT_EQ(counter(smart.host_writes), stats["pool"]["ios_writes"].get<uint64_t>());
    // The thermal page's SSD readings: the composite is the hottest, the sensors the first ones.
    auto therm = page(0xCC, 16384);
    auto t = nlohmann::json::parse(std::string(therm.begin(), therm.end()))["thermal"];
    unsigned hottest = 0;
    // SMART has room for eight sensors, so further SSDs are left out. The names count from 1, the
    // sensor array from 0.
    for (int s = 1; s <= std::min(8, device["ssds"].get<int>()); ++s) {
        unsigned k = t["SSD" + std::to_string(s)];
        hottest = std::max(hottest, k);
        EXPECT_EQ(smart.temp_sensor[s - 1], k);
    }
    EXPECT_EQ(unsigned(smart.temperature[0] | smart.temperature[1] << 8), hottest);
}

TEST_P(StandardFields, FirmwareSlotPageShowsTheRunningFirmware)
{
    auto slots = as<nvme_firmware_slot>(page(kFirmwareSlotPage, 512));
    // The low three bits name the running slot, bits 4 to 6 the slot for the next reset.
    EXPECT_EQ(slots.afi & 7, 1);
    EXPECT_EQ(slots.afi >> 4 & 7, 0);  // nothing committed waits for a reset
    std::string fr = device["fr"];
    // The field is 8 characters, filled with spaces: "2.1.9" is followed by three.
    EXPECT_EQ(std::string(slots.frs[0], 8), fr + std::string(8 - fr.size(), ' '));
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(std::string(slots.frs[i], 8), std::string(8, '\0'));
}

TEST_P(StandardFields, HostPortPageNamesItsSSDsAsTheFRUPageDoes)
{
    const auto read = [&](uint8_t lid) {
        auto bytes = page(lid, 65536);
        // The text ends at the first zero byte; what follows is filler that the parser would
        // reject.
        return nlohmann::json::parse(std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), '\0')));
    };
    const auto fru = read(0xDF);
    const auto ports = read(0xD8);
    const bool portable = GetParam() == "quiven-tessuk";
    const int ssds = device["ssds"];
    // The equal count, together with the check of each name below, rules out entries for other
    // SSDs.
    ASSERT_EQ(int(ports.size()), ssds);
    for (int s = 1; s <= ssds; ++s) {
        const std::string name = "SSD" + std::to_string(s);
        ASSERT_TRUE(fru.contains(name)) << name;
        ASSERT_TRUE(ports.contains(name)) << name;
        EXPECT_EQ(ports[name]["name"], name);
        EXPECT_EQ(ports[name]["slot"], portable ? 0 : s);
        // The part number ends in the capacity.
        const std::string pn = ports[name]["pn"];
        // The prefix and the "T" make 7 characters, so a longer text has something between them.
        EXPECT_TRUE(pn.starts_with("QS-G4-") && pn.ends_with("T") && pn.size() > 7) << pn;
        // Goes round in fours: SSD1 gives 2, SSD3 gives 4, SSD4 gives 1.
        EXPECT_EQ(ports[name]["sm_used"], 1 + s % 4);
    }
}

// These have to match the "platform" values in the state, by which SetUp finds the device.
INSTANTIATE_TEST_SUITE_P(BothModels, StandardFields, ::testing::Values("quiven-dorvex", "quiven-tessuk"));

}  // namespace
