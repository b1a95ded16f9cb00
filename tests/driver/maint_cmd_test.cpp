// Handoff, job, firmware and maintenance commands as the stand-in device receives them: page
// rounding of handoff documents against the port's transfer size, firmware chunks and their
// dword offsets, files that cannot be sent, the fault GUID in the command dwords.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cmd_harness.h"
#include "sim/commands/FirmwareImage.h"
#include "sim/model/Guid.h"

using namespace cmdtest;

namespace {

// In these words the code starts at bit 1 and the type at bit 9: 0x020E is type 1, code 0x07, and
// 0x0220 is type 1, code 0x10.
constexpr uint16_t kInvalidField = 0x0004;
constexpr uint16_t kInvalidFirmwareImage = 0x020E;
constexpr uint16_t kActivateNeedsNssr = 0x0220;

class MaintCommands : public DeviceCommands {
protected:
    // A second write under the same name replaces the first. The stream is a temporary, so it is
    // closed by the end of the statement, before the driver gets the path.
    std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::string path = harness->root() + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Byte i is (7i + 1) mod 256, so the bytes repeat after 256 and whole firmware chunks of
    // 131072 bytes look alike. Their order is therefore proved by the offsets in the commands, not
    // by comparing the bytes.
    std::vector<uint8_t> pattern(size_t n)
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<uint8_t>(i * 7 + 1);
        return v;
    }
    // The device as the stand-in saved it after the last change.
    nlohmann::json saved(const std::string& fguid)
    {
        std::ifstream in(harness->root() + "/root/state.json");
        auto state = nlohmann::json::parse(in, nullptr, false);
        for (const auto& d : state["devices"])
            if (d["fguid"] == fguid)
                return d;
        return nullptr;
    }
    // The admin commands of the opcode the stand-in received, oldest first.
    std::vector<sim::RequestRecord> sent(uint8_t opcode)
    {
        // A copy, so that filtering leaves the harness's own list intact. Requests with a selector
        // other than 4 are dropped too, and erase_if keeps the order of the rest.
        auto all = harness->requests().all();
        std::erase_if(all, [&](const sim::RequestRecord& r) { return r.selector != 4 || r.opcode != opcode; });
        return all;
    }
    driver_con dcon() const { return {3, con}; }
};

}  // namespace

// The sent length is rounded up to a 4096-byte page with at least one zero byte after the
// document: 10 and 4095 bytes give 4096, but 4096 and 5000 both give 8192. With a limit of 4096
// those last two are refused, while 4096 bytes go out as 8192 when the limit of 131072 is read
// from the controller.
TEST_F(MaintCommands, HandoffDocumentsGoInWholePagesThatFitTheTransfer)
{
    struct Case {
        size_t len;
        uint64_t mdts;  // 0: read from the controller (131072 here)
        uint64_t sentLength;  // 0: refused before anything is sent
    } cases[] = {
        {10, 4096, 4096}, {4095, 4096, 4096}, {4096, 4096, 0}, {5000, 4096, 0}, {4096, 0, 8192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.len);
        harness->requests().clear();
        std::vector<uint8_t> doc = pattern(c.len);
        Result r;
        driver_cmd_handoff_notify(dcon(), {c.mdts, 1}, 42, doc.data(), doc.size(), Result::cb, &r);
        ASSERT_TRUE(r.wait());
        auto got = sent(0xD1);
        if (c.sentLength == 0) {
            EXPECT_TRUE(got.empty());
            // The message names the rounded length, not the document's: the two refused cases both
            // log 8192.
            EXPECT_TRUE(logged("handoff data len " + std::to_string(c.len < 4096 ? 4096 : 8192) + " exceeds mdts 4096"));
            EXPECT_EQ(r.cdw0, 0u);
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].cdw[0], 42u);  // job id
        EXPECT_EQ(got[0].nsid, 0u);
        EXPECT_EQ(got[0].cdw[1], 1u);  // notify
        EXPECT_EQ(got[0].cdw[2], c.sentLength);
        ASSERT_EQ(got[0].data.size(), c.sentLength);
        EXPECT_TRUE(std::equal(doc.begin(), doc.end(), got[0].data.begin()));
        EXPECT_TRUE(std::all_of(got[0].data.begin() + c.len, got[0].data.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(r.status, kInvalidField);  // not a document the device can read
        EXPECT_EQ(sent(0x06).size(), c.mdts == 0 ? 1u : 0u);  // the controller identified first
    }
}

// cdw[0] holds the dword count less one and cdw[1] the offset in dwords. 10 bytes need three
// dwords, hence 2. 300000 bytes are 75000 dwords: two chunks of 32768 and a rest of 9464, sent as
// 32767, 32767 and 9463.
TEST_F(MaintCommands, FirmwareChunksAtTheirDwordOffsets)
{
    struct Case {
        size_t size;
        std::vector<uint32_t> numd, ofst;
    } cases[] = {
        {10, {2}, {0}},
        {300000, {32767, 32767, 9463}, {0, 32768, 65536}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        harness->requests().clear();
        auto image = pattern(c.size);
        Result r;
        driver_cmd_update_firmware(dcon(), {131072, 1}, writeFile("fw.bin", image).c_str(), Result::cb, &r);
        ASSERT_TRUE(r.wait());
        auto chunks = sent(0x11);
        ASSERT_EQ(chunks.size(), c.numd.size());
        std::vector<uint8_t> staged;
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].cdw[0], c.numd[i]);
            EXPECT_EQ(chunks[i].cdw[1], c.ofst[i]);
            // The buffer has the full transfer size even for a short last chunk; the dword count
            // tells how much of it belongs to the file.
            EXPECT_EQ(chunks[i].dataLength, 131072u);
            staged.insert(staged.end(), chunks[i].data.begin(), chunks[i].data.begin() + (c.numd[i] + 1) * 4);
        }
        // Rounded up to whole dwords: 10 bytes become 12 and the last two must be zero, while
        // 300000 divides evenly and leaves the tail check an empty range.
        ASSERT_EQ(staged.size(), (c.size + 3) / 4 * 4);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), staged.begin()));
        EXPECT_TRUE(std::all_of(staged.begin() + c.size, staged.end(), [](uint8_t b) { return b == 0; }));
        auto commit = sent(0x10);
        ASSERT_EQ(commit.size(), 1u);
        EXPECT_EQ(commit[0].cdw[0], 1u << 3);  // commit action 1, slot 0
        EXPECT_EQ(r.status, kInvalidFirmwareImage);  // these bytes are no firmware file
    }
}

// A good image takes two steps: the commit returns a status that asks for a reset and leaves the
// saved version as it was, and the sync request that follows switches it.
TEST_F(MaintCommands, FirmwareUpdateActivatesAfterTheSubsystemReset)
{
    auto image = sim::makeFirmwareImage("quiven-dorvex", "2-1.9 (b4200)", "2.1.9", pattern(200001));
    Result r;
    driver_cmd_update_firmware(dcon(), {0, 1}, writeFile("good.qvfw", image).c_str(), Result::cb, &r);
    ASSERT_TRUE(r.wait());
    EXPECT_EQ(r.status, kActivateNeedsNssr);
    EXPECT_EQ(sent(0x06).size(), 1u);  // the transfer size came from the controller
    auto version = [&] { return saved(dorvex).value("version", ""); };
    EXPECT_EQ(version(), "quiven-dorvex-2-1.7-4120+R");
    EXPECT_EQ(driver_cmd_sync_request(con, 1, 0x4E564D65), 0);
    EXPECT_EQ(version(), "2-1.9 (b4200)");

    // An image for the other model is refused and changes nothing.
    auto other = sim::makeFirmwareImage("quiven-tessuk", "1-4.0 (b1)", "1.4.0", pattern(5000));
    Result refused;
    driver_cmd_update_firmware(dcon(), {0, 1}, writeFile("other.qvfw", other).c_str(), Result::cb, &refused);
    ASSERT_TRUE(refused.wait());
    EXPECT_EQ(refused.status, kInvalidFirmwareImage);
    // The same reset again: a refused image that had been left staged for activation would show up
    // here as a changed version.
    EXPECT_EQ(driver_cmd_sync_request(con, 1, 0x4E564D65), 0);
    EXPECT_EQ(version(), "2-1.9 (b4200)");
}

// Each case must fail inside the driver: one callback with the generic application error, a zero
// cdw0, a logged reason and no request at the device.
TEST_F(MaintCommands, FilesThatCannotBeSentCallBackAtOnce)
{
    std::string empty = writeFile("empty.bin", {});
    std::string bigTrace = writeFile("trace.bin", pattern(4097));
    std::string text = std::to_string(ENODATA) + " (" + std::strerror(ENODATA) + ")";
    struct Case {
        const char* what;
        std::function<void(Result*)> run;
        std::string message;
    } cases[] = {
        {"empty firmware", [&](Result* r) { driver_cmd_update_firmware(dcon(), {0, 1}, empty.c_str(), Result::cb, r); },
         "failed to start firmware update: " + text},
        {"missing firmware", [&](Result* r) { driver_cmd_update_firmware(dcon(), {0, 1}, "/nonexistent/fw", Result::cb, r); },
         "failed to start firmware update: " + std::to_string(ENOENT)},
        {"empty trace", [&](Result* r) { driver_cmd_trace_enable(con, 1, empty.c_str(), Result::cb, r); },
         "failed to enable trace: " + text},
        {"trace over a page", [&](Result* r) { driver_cmd_trace_enable(con, 1, bigTrace.c_str(), Result::cb, r); },
         "trace file of 4097 bytes does not fit one page"},
        {"job text over a page", [&](Result* r) {
             // The string dies when the lambda returns, before the caller waits, so the driver may
             // not read it later. With its terminating NUL it takes 4097 bytes, one over the page.
             std::string job(4096, 'x');
             driver_cmd_start_job(con, 1, job.c_str(), Result::cb, r);
         },
         "job text of 4096 bytes does not fit one page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness->requests().clear();
        Result r;
        c.run(&r);
        ASSERT_TRUE(r.wait());
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.status, 0x0e0a);
        EXPECT_EQ(r.cdw0, 0u);
        EXPECT_TRUE(logged(c.message)) << c.message;
        EXPECT_TRUE(harness->requests().all().empty());
    }
}

// Two faults are injected, one with a known GUID and one without. The saved count tells the resets
// apart: 1 is left after the reset by GUID, 0 after the reset of all.
TEST_F(MaintCommands, FaultResetCarriesTheGuidInDeviceOrder)
{
    const std::string guid = "0123456789ABCDEF-102030-405060708A";
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fault"}, {"device", dorvex},
                                {"fault", {{"event", "ssd.fail"}, {"mguid", guid}}}})["result"], 0);
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fault"}, {"device", dorvex},
                                {"fault", {{"event", "fan.fail"}}}})["result"], 0);
    auto faults = [&] { return saved(dorvex)["faults"].size(); };
    Result one;
    driver_cmd_reset_faults(con, 1, guid.c_str(), Result::cb, &one);
    ASSERT_TRUE(one.wait());
    EXPECT_EQ(one.status, 0);
    auto dev = *sim::guidDeviceBytes(guid);
    auto sentOne = sent(0xEC);
    ASSERT_EQ(sentOne.size(), 1u);
    // The lowest byte index goes into the lowest bits: bytes 0 to 3 make cdw[0], bytes 12 to 15
    // cdw[3]. Widening to uint32_t first keeps the shift by 24 out of a sign bit.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sentOne[0].cdw[i], uint32_t{dev[i * 4]} | uint32_t{dev[i * 4 + 1]} << 8 |
                                         uint32_t{dev[i * 4 + 2]} << 16 | uint32_t{dev[i * 4 + 3]} << 24);
    EXPECT_EQ(faults(), 1u);

    harness->requests().clear();
    Result all;
    // A null GUID goes out as four zero dwords, which also clears the fault injected without a
    // GUID.
    driver_cmd_reset_faults(con, 1, nullptr, Result::cb, &all);
    ASSERT_TRUE(all.wait());
    EXPECT_EQ(all.status, 0);
    auto sentAll = sent(0xEC);
    ASSERT_EQ(sentAll.size(), 1u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sentAll[0].cdw[i], 0u);
    EXPECT_EQ(faults(), 0u);

    harness->requests().clear();
    Result bad;
    driver_cmd_reset_faults(con, 1, "not-a-guid", Result::cb, &bad);
    ASSERT_TRUE(bad.wait());
    EXPECT_TRUE(logged("invalid fault mguid"));
    EXPECT_TRUE(sent(0xEC).empty());
}

TEST_F(MaintCommands, SmallCommandsCarryTheirValues)
{
    iok::io_connect_t portable = openDevice(tessuk);
    ASSERT_NE(portable, 0u);
    std::string traceFile = writeFile("trace.cfg", pattern(100));
    // The pool argument 5 lands in cdw12 beside an all-ones cdw11, and of the ble value
    // 0x1'0000'0007 the low 32 bits, 7, are sent. Trace on and off share an opcode: on carries the
    // file's length, 100, with a whole 4096-byte page as data, off carries zeros. Suspend and stop
    // also share one and differ in cdw12: 2 comes from the caller, 5 from the driver.
    struct Case {
        const char* what;
        std::function<void(Result*)> run;
        uint8_t opcode;
        uint32_t cdw10, cdw11, cdw12;
        uint64_t dataLength;
    } cases[] = {
        {"pool", [&](Result* r) { driver_cmd_start_pool_event(con, 1, 5, Result::cb, r); }, 0xE0, 0, 0xFFFFFFFF, 5, 0},
        {"label", [&](Result* r) { driver_cmd_reload_label(portable, 1, 3, 9, Result::cb, r); }, 0xD0, 3, 9, 0, 0},
        {"ble", [&](Result* r) { driver_cmd_set_ble(portable, 1, 2, 0x1'0000'0007ull, Result::cb, r); }, 0xCC, 2, 7, 0, 0},
        {"trace on", [&](Result* r) { driver_cmd_trace_enable(con, 1, traceFile.c_str(), Result::cb, r); }, 0xCD, 100, 0, 0, 4096},
        {"trace off", [&](Result* r) { driver_cmd_trace_disable(con, 1, Result::cb, r); }, 0xCD, 0, 0, 0, 0},
        {"suspend", [&](Result* r) { driver_cmd_job_kill(con, 1, 77, 2, Result::cb, r); }, 0xD4, 77, 0, 2, 0},
        {"stop", [&](Result* r) { driver_cmd_job_kill5(con, 1, 78, Result::cb, r); }, 0xD4, 78, 0, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness->requests().clear();
        Result r;
        c.run(&r);
        ASSERT_TRUE(r.wait());
        auto got = sent(c.opcode);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].cdw[0], c.cdw10);
        EXPECT_EQ(got[0].cdw[1], c.cdw11);
        EXPECT_EQ(got[0].cdw[2], c.cdw12);
        EXPECT_EQ(got[0].dataLength, c.dataLength);
    }
    iok::IOServiceClose(portable);
}
