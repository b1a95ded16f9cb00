#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "driver/nvme_log_dump.h"
#include "dump_capture.h"
#include "sim/pages/pages.h"

using dumptest::captureStd;
using dumptest::exact;
using dumptest::expectGolden;
using dumptest::streamText;

namespace {

// The result of one dumper call: rc starts at -1 in dumpTo, so a dumper that never ran can't look
// like a success.
struct Dumped {
    int rc;
    std::string out;
    std::string err;
};

// Runs a stream dumper over exactly size bytes of data.
Dumped dumpTo(int (*dumper)(FILE*, const void*, size_t), const std::vector<uint8_t>& data, size_t size)
{
    // The dumper gets a block of just the requested length, so bytes beyond a cut are not there to
    // be read by mistake.
    auto block = exact(data.data(), data.size(), size);
    Dumped d{-1, {}, {}};
    // Two captures are nested: streamText collects what goes to the FILE* and captureStd what goes
    // to stderr, which keeps table text and error messages apart.
    auto c = captureStd([&] { d.out = streamText([&](FILE* f) { d.rc = dumper(f, block.data(), block.size()); }); });
    d.err = c.err;
    return d;
}

// Runs a document builder the way its callers must: a first call with a null buffer asks for the
// size, a second fills a buffer of that size. On failure of the first call the text is empty and
// rc holds the error.
std::string toDoc(int (*builder)(const void*, size_t, char*, size_t*), const std::vector<uint8_t>& data, size_t size,
                  int* rc)
{
    auto block = exact(data.data(), data.size(), size);
    size_t need = 0;
    *rc = builder(block.data(), block.size(), nullptr, &need);
    if (*rc != 0)
        return {};
    std::vector<char> out(need);
    size_t got = need;
    *rc = builder(block.data(), block.size(), out.data(), &got);
    // The size reported with a buffer must equal the one reported without, or the allocation above
    // would be wrong.
    EXPECT_EQ(got, need);
    // The reported size counts the closing NUL, which is left out of the string.
    return std::string(out.data(), need - 1);
}

// The bytes are zero, so whatever a test doesn't fill reads as zero entries after the real ones.
std::vector<uint8_t> page(size_t n) { return std::vector<uint8_t>(n); }

// Writes one log entry at offset at. The header must fit there, since only the message copy is
// clipped to the buffer. len is stored as given, even when the buffer can't hold that much, which
// is how the truncated cases are built.
void putLogEntry(std::vector<uint8_t>& buf, size_t at, uint64_t seq, uint8_t fac, uint8_t pri, uint32_t len,
                 const char* msg)
{
    device_log_header h{};
    h.los_seq = seq;
    // Microseconds since 1970: 1515795120 s is 2018-01-12 22:12:00 UTC, and the 123456 µs show as
    // .1234 in the table, cut and not rounded.
    h.los_tod = 1515795120ull * 1000000 + 123456;
    h.los_fac = fac;
    h.los_pri = pri;
    h.los_cpu = 1;
    h.los_pid = 42;
    h.los_err = -5;
    h.los_len = len;
    std::memcpy(buf.data() + at, &h, sizeof h);
    if (msg)  // as much of the message as the length and the buffer hold
        std::memcpy(buf.data() + at + sizeof h, msg,
                    std::min({std::strlen(msg), size_t(len), buf.size() - at - sizeof h}));
}

class LogDump : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected texts hold UTC times; tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

}  // namespace

TEST_F(LogDump, ErrorLogFromTheDeviceMatchesGolden)
{
    auto buf = page(4096);
    size_t used = sim::pages::fillErrorLog(buf, 6, 11);
    EXPECT_EQ(used, 6 * sizeof(nvme_error_log_entry));
    Dumped d = dumpTo(nvme_error_log_dump, buf, buf.size());
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.err, "");
    expectGolden("error_log.txt", d.out);
}

// SANITIZE
TEST_F(LogDump, ErrorLogBoundaries)
{
    auto buf = page(4096);
    sim::pages::fillErrorLog(buf, 3, 11);
    Dumped empty = dumpTo(nvme_error_log_dump, buf, 0);
    EXPECT_EQ(empty.rc, 0);
    EXPECT_EQ(empty.out, " SEQ  QID  CID NSID      LBA  PEL        CMD ERR\n");
    // 70 bytes are one 64-byte entry and 6 bytes of the next: the header line and one row are
    // printed before the error, so two newlines.
    Dumped cut = dumpTo(nvme_error_log_dump, buf, 70);
    EXPECT_EQ(cut.rc, EBADMSG);
    EXPECT_EQ(std::count(cut.out.begin(), cut.out.end(), '\n'), 2);
    EXPECT_EQ(cut.err, "truncated err\n");
    Dumped exactEnd = dumpTo(nvme_error_log_dump, buf, 3 * 64);  // no terminating entry, ends at the buffer
    EXPECT_EQ(exactEnd.rc, 0);
    EXPECT_EQ(std::count(exactEnd.out.begin(), exactEnd.out.end(), '\n'), 4);

    nvme_error_log_entry e{};
    e.error_count = 1;
    e.sqid = 0;
    e.opcode = 0x03;  // no admin name
    // Bit 0 stays clear, the status code sits from bit 1 and its type from bit 9. Type 3 with code
    // 0x12 prints as 3.12, in hex.
    e.status = 3 << 9 | 0x12 << 1;
    std::vector<uint8_t> one(64);
    std::memcpy(one.data(), &e, 64);
    Dumped unnamed = dumpTo(nvme_error_log_dump, one, 64);
    EXPECT_NE(unnamed.out.find("            3.12 unknown\n"), std::string::npos) << unnamed.out;
}

TEST_F(LogDump, TraceAsTableAndDocument)
{
    // Room for 40 entries of 48 bytes, of which 32 are filled, so the dump also meets the unused
    // tail.
    auto buf = page(48 * 40);
    sim::pages::fillIoTrace(buf, 32, 5, 0x1000000);
    Dumped d = dumpTo(nvme_trace_dump, buf, buf.size());
    EXPECT_EQ(d.rc, 0);
    expectGolden("io_trace.txt", d.out);
    int rc = -1;
    std::string json = toDoc(nvme_trace_to_doc, buf, buf.size(), &rc);
    EXPECT_EQ(rc, 0);
    expectGolden("io_trace.json", json + "\n");
}

// SANITIZE
TEST_F(LogDump, TraceBoundaries)
{
    auto buf = page(48 * 4);
    sim::pages::fillIoTrace(buf, 4, 5, 0x1000000);
    // Two whole entries and one that lacks its last byte: header plus two rows makes three lines.
    Dumped cut = dumpTo(nvme_trace_dump, buf, 48 * 2 + 47);
    EXPECT_EQ(cut.rc, EBADMSG);
    EXPECT_EQ(cut.err, "truncated err\n");
    EXPECT_EQ(std::count(cut.out.begin(), cut.out.end(), '\n'), 3);
    int rc = 0;
    toDoc(nvme_trace_to_doc, buf, 47, &rc);
    EXPECT_EQ(rc, EBADMSG);
    std::string none = toDoc(nvme_trace_to_doc, buf, 0, &rc);
    EXPECT_EQ(rc, 0);
    // The first quote in the text opens "entries", so no other key comes before it.
    EXPECT_EQ(none.find("\"entries\""), none.find('"'));  // an empty array under "entries"
    // A buffer smaller than the text is cut and NUL-terminated, and still reports the full size.
    size_t need = 0;
    ASSERT_EQ(nvme_trace_to_doc(buf.data(), buf.size(), nullptr, &need), 0);
    std::vector<char> small(16);
    // size goes in as the capacity and comes back as the full length needed, so a caller can tell
    // that the text was cut.
    size_t size = small.size();
    ASSERT_EQ(nvme_trace_to_doc(buf.data(), buf.size(), small.data(), &size), 0);
    EXPECT_EQ(size, need);
    // 15 characters and the NUL fill the 16 bytes.
    EXPECT_EQ(std::strlen(small.data()), 15u);
}

TEST_F(LogDump, DeviceLogAsTableAndDocument)
{
    auto buf = page(2048);
    size_t used = sim::pages::fillDeviceLog(buf, 8, 3, 1700000000ull * 1000000 + 250000);
    EXPECT_GT(used, 0u);
    Dumped d = dumpTo(device_log_dump, buf, buf.size());
    EXPECT_EQ(d.rc, 0);
    expectGolden("device_log.txt", d.out);
    int rc = -1;
    std::string json = toDoc(device_log_to_doc, buf, buf.size(), &rc);
    EXPECT_EQ(rc, 0);
    expectGolden("device_log.json", json + "\n");
}

// SANITIZE: entry sizes, names, and messages that do not end inside their length.
TEST_F(LogDump, DeviceLogEntriesAndNames)
{
    // Entries take up multiples of 32 bytes, header included: 32 + 33 = 65 becomes 96, 32 + 0
    // stays 32, and 32 + 4 = 36 becomes 64. The last 32 bytes stay zero.
    auto buf = page(96 + 32 + 32 + 64);
    // Facility numbers are syslog's shifted ones: 32 is auth (4 << 3) and 128 local0 (16 << 3). A
    // value without a name, such as facility 7 or priority 9, prints as its number.
    putLogEntry(buf, 0, 1, 32, 3, 33, "0123456789abcdef0123456789abcdef");  // 33 with the NUL: 96 bytes
    putLogEntry(buf, 96, 2, 7, 16, 0, nullptr);                             // no message: 32 bytes
    putLogEntry(buf, 128, 3, 128, 9, 4, "cut here");                        // no NUL inside its 4 bytes
    Dumped d = dumpTo(device_log_dump, buf, buf.size());
    EXPECT_EQ(d.rc, 0) << d.err;
    EXPECT_EQ(d.out, " SEQ                     TIME    FAC    PRI CPU   PID ERR MSG\n"
                     "0001 2018-01-12 22:12:00.1234   auth    err   1    42  -5 0123456789abcdef0123456789abcdef\n"
                     "0002 2018-01-12 22:12:00.1234      7   none   1    42  -5 \n"
                     "0003 2018-01-12 22:12:00.1234 local0      9   1    42  -5 cut \n");

    auto over = page(64);
    // Header and message need 32 + 33 = 65 bytes, one more than the buffer has.
    putLogEntry(over, 0, 1, 0, 6, 33, "this message says it is longer than the buffer");
    Dumped m = dumpTo(device_log_dump, over, over.size());
    EXPECT_EQ(m.rc, EBADMSG);
    EXPECT_EQ(m.err, "truncated msg\n");
    // The largest length guards the bounds check against overflow: 0xFFFFFFFF + 32 wraps to 31 in
    // 32 bits and would seem to fit.
    putLogEntry(over, 0, 1, 0, 6, 0xFFFFFFFF, nullptr);
    EXPECT_EQ(dumpTo(device_log_dump, over, over.size()).rc, EBADMSG);
    int rc = 0;
    toDoc(device_log_to_doc, over, over.size(), &rc);
    EXPECT_EQ(rc, EBADMSG);
    // Bytes that are no UTF-8 become U+FFFD in the document (the table prints them as they came).
    auto bad = page(64);
    // 0xFF is never valid and 0xC3 lacks its second byte, so each becomes one U+FFFD and the "("
    // survives. The last three bytes are a valid euro sign and pass unchanged.
    putLogEntry(bad, 0, 1, 0, 6, 8, "ok\xff\xc3(\xe2\x82\xac");
    std::string json = toDoc(device_log_to_doc, bad, bad.size(), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(json.find("\"msg\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD(\xE2\x82\xAC\""), std::string::npos) << json;
    // The first entry is whole, but only 20 of the second header's 32 bytes are there.
    Dumped h = dumpTo(device_log_dump, buf, 96 + 20);
    EXPECT_EQ(h.rc, EBADMSG);
    EXPECT_EQ(h.err, "truncated hdr\n");
}

TEST_F(LogDump, FaultTableMatchesGolden)
{
    auto buf = page(8 * 10);
    sim::pages::fillFaultTable(buf, 7, 9);
    Dumped d = dumpTo(pa_fault_dump, buf, buf.size());
    EXPECT_EQ(d.rc, 0);
    expectGolden("fault_table.txt", d.out);
}

// SANITIZE
TEST_F(LogDump, FaultTableAndRowsBoundaries)
{
    std::vector<uint8_t> buf(8 * 3);
    // The 3 at bit 59 prints as the first address field and bit 17 as the 1 in the last but one.
    // The second entry isn't zero, yet it must end the table too.
    uint64_t entries[3] = {uint64_t(3) << 59 | uint64_t(1) << 17 | 0x2001, uint64_t(1) << 16 | 0x0000, 0};
    std::memcpy(buf.data(), entries, sizeof entries);
    Dumped d = dumpTo(pa_fault_dump, buf, buf.size());
    EXPECT_EQ(d.out, "                    PA64 FAULT\n"
                     "           3:0:0:0:0:1:0 FBB,2000\n");  // bit 16 belongs to neither part: the end
    Dumped cut = dumpTo(pa_fault_dump, buf, 5);
    EXPECT_EQ(cut.rc, EBADMSG);
    EXPECT_EQ(cut.err, "truncated pa64\n");

    // 95 bytes hold two rows of sixteen 16-bit values and a tail one byte short of a third; the
    // tail is dropped without a message.
    std::vector<uint8_t> rows(32 * 2 + 31);
    for (size_t i = 0; i < rows.size() / 2; ++i)
        rows[i * 2] = uint8_t(i);
    Dumped r = dumpTo(u16_rows_dump, rows, rows.size());
    EXPECT_EQ(r.out, ",0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n");
    EXPECT_EQ(dumpTo(u16_rows_dump, rows, 31).out, "");
}

// SANITIZE
TEST_F(LogDump, SmartPage)
{
    auto buf = page(512);
    sim::pages::SmartValues v;
    // Zero kelvin must come out as -273.15C.
    v.compositeKelvin = 0;
    v.criticalWarning = 0x04;
    ASSERT_EQ(sim::pages::fillSmartPage(buf, v), 512u);
    auto block = exact(buf.data(), buf.size(), 512);
    // This dumper prints to stdout and takes no stream, hence captureStd in place of dumpTo.
    auto c = captureStd([&] { EXPECT_EQ(nvme_smart_dump(nullptr, block.data(), block.size()), 0); });
    EXPECT_EQ(c.out.substr(0, 72), "critw=0x04\nctemp=-273.15C\nspare=100\nspthresh=10\nused=1\ntemp[0]=-273.15C\n");
    expectGolden("smart.txt", c.out);
    auto shortPage = exact(buf.data(), buf.size(), 511);
    c = captureStd([&] { EXPECT_EQ(nvme_smart_dump(nullptr, shortPage.data(), shortPage.size()), EBADMSG); });
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "truncated SMART data\n");
}

TEST_F(LogDump, CommandRecordMatchesGolden)
{
    nvme_cmd_owner owner{"nvme0"};
    nvme_cmd_queue ioq{2, &owner};
    nvme_cmd_record read{};
    read.sqe[0] = 0x02;
    read.sqe[2] = 0x34, read.sqe[3] = 0x12;
    read.sqe[4] = 1;
    // Little-endian bytes 24 to 31 give 0x100001000, a value that needs more than 32 bits.
    read.sqe[24] = 0x00, read.sqe[25] = 0x10, read.sqe[28] = 0x01;  // prp1
    read.sqe[40] = 0xFF;                                               // cdw10
    // Status type 2, code 0x81, in the last two bytes of the 16-byte completion.
    uint16_t status = 2 << 9 | 0x81 << 1;
    std::memcpy(read.cqe + 14, &status, 2);
    read.queue = &ioq;

    nvme_cmd_record keyed{};
    keyed.sqe[0] = 0xE7;
    keyed.sqe[1] = 1 << 6 | 1;  // SGL, fused
    keyed.sqe[32] = 0x00, keyed.sqe[33] = 0x02;           // 3-byte length 512
    // The 4-byte key, low byte first: 0xDEADBEEF.
    keyed.sqe[35] = 0xEF, keyed.sqe[36] = 0xBE, keyed.sqe[37] = 0xAD, keyed.sqe[38] = 0xDE;
    keyed.sqe[39] = 4 << 4 | 1;                           // keyed data block, offset
    // The variants copy keyed and change a single byte, so their dumps differ only through it.
    nvme_cmd_record plain = keyed;
    plain.sqe[39] = 0x7 << 4 | 9;                         // unknown type and subtype
    nvme_cmd_record odd = keyed;
    odd.sqe[1] = 3 << 6;                                  // transfer type 3

    auto c = captureStd([&] {
        nvme_cmd_dump(&read);
        nvme_cmd_dump(&keyed);  // no queue: admin, no owner
        nvme_cmd_dump(&plain);
        nvme_cmd_dump(&odd);
        nvme_cmd_dump(nullptr);
    });
    expectGolden("cmd_dump.txt", c.out);
}

TEST_F(LogDump, ContainerEntryMatchesGolden)
{
    sim::pages::ContainerValues v;
    v.nsid = 3;
    v.lbaf = 1;
    v.passwordState = 2;
    v.flags = 0x5;
    v.sizeBytes = 500'000'000'000ull;
    v.created = 170000000;
    v.modified = 170000500;
    // Each identifier gets its own byte range (00 to 0F, F0 to FF, 10 to 1F), so swapped or
    // shifted fields show up in the golden text.
    for (int i = 0; i < 16; ++i) {
        v.nguid[i] = uint8_t(i);
        v.dguid[i] = uint8_t(0xF0 | i);
        v.project[i] = uint8_t(0x10 + i);
    }
    v.name = "Projects";
    sim::pages::ContainerHost host{};
    std::memset(host.guid, 0xAB, 16);
    host.path = "/Volumes/Projects";
    v.hosts.push_back(host);
    std::vector<uint8_t> buf(sizeof(nt_entry));
    ASSERT_EQ(sim::pages::fillContainerEntry(buf, v), sizeof(nt_entry));
    auto c = captureStd([&] { EXPECT_EQ(nt_dump(buf.data(), buf.size()), 0); });
    expectGolden("nt_entry.txt", c.out);
}

// SANITIZE: text areas filled to the end, and a short entry.
TEST_F(LogDump, ContainerEntryUntrustedTexts)
{
    std::vector<uint8_t> buf(sizeof(nt_entry));
    nt_entry nt{};
    // The name fills its array with no NUL, so the dump has to stop at the field's size, 64 here
    // and 48 for the path below.
    std::memset(nt.nt_name, 'N', sizeof nt.nt_name);
    std::memset(nt.nt_port[7].ntp_path, 'p', sizeof nt.nt_port[7].ntp_path);
    std::memcpy(buf.data(), &nt, sizeof nt);
    auto block = exact(buf.data(), buf.size(), buf.size());
    auto c = captureStd([&] { nt_dump(block.data(), block.size()); });
    EXPECT_NE(c.out.find("nt_name=\"" + std::string(64, 'N') + "\"\n"), std::string::npos);
    EXPECT_NE(c.out.find("nt_port[7].ntp_path=\"" + std::string(48, 'p') + "\"\n"), std::string::npos);
    // One byte short is refused before anything is printed.
    auto shortEntry = exact(buf.data(), buf.size(), sizeof(nt_entry) - 1);
    c = captureStd([&] { EXPECT_EQ(nt_dump(shortEntry.data(), shortEntry.size()), EBADMSG); });
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "truncated nt entry\n");
}

// SANITIZE
TEST_F(LogDump, JsonTextIsFormattedOrCopiedAsItCame)
{
    struct Case {
        std::string in;
        // True when the output must equal the input byte for byte. Trailing newline and NULs don't
        // stop formatting, but other trailing text does, and so does a top level that is an array.
        bool copied;
    } cases[] = {
        {"{\"a\":1,\"b\":[true,\"x\"]}", false},
        {std::string("{\"a\":1}\n\0\0", 10), false},
        {"not json at all", true},
        {"{\"a\":", true},
        {"{\"a\":1} trailing", true},
        {"[1,2]", true},
    };
    for (const auto& c : cases) {
        // The block has no NUL added, so the writer must go by the length alone.
        auto block = exact(c.in.data(), c.in.size(), c.in.size());
        int rc = -1;
        std::string out = streamText([&](FILE* f) {
            rc = json_write_stream(f, reinterpret_cast<const char*>(block.data()), block.size());
        });
        // Text that can't be parsed is no error: it is copied and the result is still 0.
        EXPECT_EQ(rc, 0) << c.in;
        if (c.copied)
            EXPECT_EQ(out, c.in);
        else
            EXPECT_NE(out.find("\"a\""), std::string::npos) << out;
    }
    EXPECT_EQ(streamText([](FILE* f) { json_write_stream(f, "", 0); }), "");
}
