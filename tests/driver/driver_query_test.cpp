// Log pages read in pieces, the device-signed token, shutdown and the NVM subsystem reset,
// against the in-process stand-in.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "device_fixture.h"
#include "driver/nvme_status.h"
#include "platform/iokit/user_client_request.h"

using simdev::Done;

namespace {

// The page that returns the scenario's core image, 20000 bytes long.
constexpr uint8_t kCore = 0xD3;
// Bit 15 of the Get Log Page command's dword 10, Retain Asynchronous Event: reading the page does
// not clear the event tied to it.
constexpr uint32_t kRetain = 1u << 15;

struct ReadResult {
    uint16_t status;
    uint32_t cdw0;
};

class Queries : public simdev::Device {};

class LogPages : public simdev::Device {
protected:
    // An mdts of 0 leaves the driver to find the transfer size itself, which costs extra requests
    // before the first piece.
    ReadResult read(uint8_t lid, std::vector<uint8_t>& buf, uint64_t mdts)
    {
        Done d;
        driver_cmd_get_log_page({3, con}, {mdts, kCntlid}, lid, 0, Done::cb, {buf.data(), buf.size()}, &d);
        EXPECT_TRUE(d.wait());
        return {d.status, d.cdw0};
    }
    // Keeps the Get Log Page commands only, so the Identify and register requests of a read with
    // mdts 0 do not disturb the count of pieces.
    std::vector<sim::RequestRecord> reads()
    {
        std::vector<sim::RequestRecord> out;
        for (const auto& r : requests())
            if (r.selector == UC_METHOD_ADMIN_CMD && r.opcode == NVME_OP_GET_LOG_PG)
                out.push_back(r);
        return out;
    }
};

}  // namespace

TEST_F(LogPages, ReadsInTransferSizedPiecesAndStopsAtAShortOne)
{
    struct Case {
        uint64_t buffer;
        uint64_t mdts;
        // 8192 + 8192 + 3616 = 20000. With the larger buffer the third request still asks for 8192
        // bytes, but only 20000 - 16384 = 3616 are left in the page, and that short answer stops
        // the read although 8192 bytes of buffer remain.
        std::vector<uint64_t> pieces;  // data length of each request
        uint32_t length;  // the page's length, as cdw0 reports it
    } cases[] = {
        {20000, 8192, {8192, 8192, 3616}, 20000},  // the buffer ends the read
        {32768, 8192, {8192, 8192, 8192}, 20000},  // the page ends it: the third piece comes back short
        {20000, 0, {8192, 8192, 3616}, 20000},     // the transfer size is read from the controller first
    };
    std::vector<uint8_t> first;
    for (const auto& c : cases) {
        harness->requests().clear();
        std::vector<uint8_t> buf(c.buffer, 0xAA);
        ReadResult d = read(kCore, buf, c.mdts);
        EXPECT_EQ(d.status, 0) << c.buffer;
        EXPECT_EQ(d.cdw0, c.length);
        auto got = reads();
        ASSERT_EQ(got.size(), c.pieces.size()) << c.buffer;
        uint64_t offset = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            // The command carries a zero-based count of dwords: 8192 bytes give 2047 and 3616
            // bytes give 903. Its low half goes into the upper 16 bits of dword 10 and its high
            // half into dword 11.
            uint32_t numd = static_cast<uint32_t>(c.pieces[i] / 4 - 1);
            EXPECT_EQ(got[i].cdw[0], kCore | kRetain | (numd & 0xFFFF) << 16);
            EXPECT_EQ(got[i].cdw[1], numd >> 16);
            EXPECT_EQ(got[i].cdw[2], offset);
            EXPECT_EQ(got[i].dataLength, c.pieces[i]);
            EXPECT_TRUE(got[i].fromDevice && !got[i].toDevice);
            EXPECT_EQ(got[i].nsid, 0u);
            offset += c.pieces[i];
        }
        // The first case supplies the reference bytes; the others must deliver the same image
        // however they were split.
        if (first.empty())
            first.assign(buf.begin(), buf.begin() + 20000);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), buf.begin())) << c.buffer;
        if (c.buffer > 20000) {
            EXPECT_EQ(buf[20000], 0xAA);  // past the page nothing is written
        }
        if (c.mdts == 0) {
            // Order matters: Identify Controller gives the limit as a power of two, counted in the
            // controller's minimum page size, and that size comes from the registers. With the
            // scenario's mdts of 1 and 4096-byte pages this is 4096 << 1 = 8192.
            auto all = requests();
            ASSERT_GE(all.size(), 2u);
            EXPECT_EQ(all[0].opcode, NVME_OP_IDENTIFY);
            EXPECT_EQ(all[0].cdw[0], 1u);
            EXPECT_EQ(all[1].selector, UC_METHOD_GET_REGS);
        }
    }
}

TEST_F(LogPages, PageIdsThatAreNoPageAreRefused)
{
    std::vector<uint8_t> buf(4096);
    ReadResult d = read(255, buf, 8192);
    EXPECT_EQ(d.status, NVME_STATUS_APP_ERROR);
    // Checked before the next read, which does reach the device: page 255 is turned down by the
    // driver itself, page 0x09 by the controller.
    EXPECT_TRUE(reads().empty());
    d = read(0x09, buf, 8192);  // a page the device does not serve
    // Status type 1 is command specific, and code 0x09 within it means Invalid Log Page.
    EXPECT_EQ(nvme_status_sct(d.status), 1);
    EXPECT_EQ(nvme_status_sc(d.status), 0x09);
    // Three bytes are less than one dword, the smallest length the zero-based count can express.
    std::vector<uint8_t> tiny(3);
    d = read(kCore, tiny, 8192);
    EXPECT_EQ(d.status, NVME_STATUS_APP_ERROR);
}

namespace {

// Turns each pair of hex digits into a byte; a single digit left at the end is dropped, and empty
// text gives an empty vector.
std::vector<uint8_t> unhex(const std::string& text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// ES256 check of a raw r || s signature of the digest with the uncompressed public point.
bool verifies(const std::vector<uint8_t>& point, const uint8_t* digest, const uint8_t* sig)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    EC_KEY* key = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    const unsigned char* p = point.data();
    // The key must already have its curve, because the encoded point holds only coordinates: a
    // format byte and two of 32 bytes each.
    bool ok = key && o2i_ECPublicKey(&key, &p, static_cast<long>(point.size()));
    ECDSA_SIG* s = ECDSA_SIG_new();
    // ECDSA_SIG_set0 takes over both numbers, so freeing the signature frees them too.
    // ECDSA_do_verify returns 0 for a wrong signature and -1 for an error, hence the comparison
    // with 1.
    ok = ok && s && ECDSA_SIG_set0(s, BN_bin2bn(sig, 32, nullptr), BN_bin2bn(sig + 32, 32, nullptr)) == 1 &&
         ECDSA_do_verify(digest, 32, s, key) == 1;
    ECDSA_SIG_free(s);
    EC_KEY_free(key);
#pragma GCC diagnostic pop
    return ok;
}

}  // namespace

TEST_F(Queries, TheDeviceSignsTheTokenDigestWithItsOwnKey)
{
    const std::string input = "eyJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJkZXZpY2UifQ";
    std::vector<uint8_t> in(8192, 0), out(4096, 0x55);
    unsigned int n = 0;
    EVP_Digest(input.data(), input.size(), in.data(), &n, EVP_sha256(), nullptr);
    in[5000] = 0x77;  // past the output's length: not copied
    Done d;
    driver_cmd_get_auth_token(con, kCntlid, in.data(), in.size(), out.data(), out.size(), Done::cb, &d);
    ASSERT_TRUE(d.wait());
    ASSERT_EQ(d.status, 0);
    auto point = unhex(device()["publicKey"].get<std::string>());
    ASSERT_EQ(point.size(), 65u);
    EXPECT_TRUE(verifies(point, in.data(), out.data()));
    // r and s fill the first 64 bytes; the 0x55 filler behind them must have been overwritten with
    // zeros.
    EXPECT_TRUE(std::all_of(out.begin() + 64, out.end(), [](uint8_t b) { return b == 0; }));
    std::vector<uint8_t> other(in.begin(), in.begin() + 32);
    // One flipped bit must break the check, which shows that verifies() does not accept just
    // anything.
    other[0] ^= 1;
    EXPECT_FALSE(verifies(point, other.data(), out.data()));
    // The key stays the device's own from run to run.
    auto again = sim::World::fromJson(nlohmann::json::parse(std::ifstream(harness->sim().root() + "/state.json")),
                                      "x", "x");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->devices[0].key.publicHex, device()["publicKey"].get<std::string>());
}

TEST_F(Queries, ShutdownTakesTheDeviceOutOfTheRegistry)
{
    Done d;
    driver_cmd_shutdown(con, kCntlid, 4, Done::cb, &d);
    ASSERT_TRUE(d.wait());
    EXPECT_EQ(d.status, 0);
    EXPECT_FALSE(device()["plugged"].get<bool>());
    auto svc = platform::iokit::IOServiceGetMatchingService(platform::iokit::kIOMainPortDefault,
                                                            platform::iokit::IOServiceMatching("quivenDevice"));
    EXPECT_EQ(svc, 0u);
}

TEST_F(Queries, SubsystemResetCodesAreRecorded)
{
    // This call takes no callback; the result is its return value. The code's bytes spell the
    // recorded text, highest byte first: 0x70 is 'p', 0x69 is 'i'.
    EXPECT_EQ(driver_cmd_sync_request(con, kCntlid, 0x70696E67), 0);  // "ping"
    EXPECT_EQ(driver_cmd_sync_request(con, kCntlid, 0x4E564D65), 0);  // "NVMe"
    EXPECT_NE(driver_cmd_sync_request(con, kCntlid, 0x12345678), 0);
    EXPECT_EQ(device()["settings"]["nssr"], nlohmann::json({"ping", "NVMe"}));
    auto got = requests();
    // The refused code counts too: it reached the device as a request and was left out of the nssr
    // list.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].selector, UC_METHOD_NSSR);
    EXPECT_EQ(got[0].cdw[0], 0x70696E67u);
}
