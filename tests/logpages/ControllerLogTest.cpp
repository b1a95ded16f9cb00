/*
 * Checks the catalogue of controller log pages and how a page's raw buffer is cut down to its
 * content. A log id leads to an entry with a name, a kind and three capture selections; the kind
 * then decides where the page ends, while the id decides how large a buffer to read it into. The
 * last test covers the small JSON record that wraps a log's text.
 */
#include "logpages/ControllerLog.h"
#include "logpages/LogText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using quiven::ControllerLog;
using quiven::ControllerLogType;
using quiven::LogText;

TEST(ControllerLog, CatalogueHas55AscendingUniquePages)
{
    auto all = ControllerLog::catalogue();
    ASSERT_EQ(all.size(), 55u);
    EXPECT_EQ(all.front().lid, 0x01);
    EXPECT_EQ(all.back().lid, 0xEB);
    // Strictly less, so one comparison proves both the order and that no id occurs twice.
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_LT(all[i - 1].lid, all[i].lid);
}

TEST(ControllerLog, CaptureSelectionsAndTheirRules)
{
    auto all = ControllerLog::catalogue();
    auto count = [&](auto pred) { return std::count_if(all.begin(), all.end(), pred); };
    EXPECT_EQ(count([](const ControllerLog& e) { return e.onDemand; }), 33);
    EXPECT_EQ(count([](const ControllerLog& e) { return e.periodic; }), 13);
    EXPECT_EQ(count([](const ControllerLog& e) { return e.onFault; }), 12);
    for (const auto& e : all) {
        // Periodic and fault captures are subsets of the on-demand one: 13 and 12 pages out of 33.
        // A page added to either must be on demand as well.
        if (e.periodic || e.onFault) {
            EXPECT_TRUE(e.onDemand) << e.name;
        }
        // A page of unsupported kind may be listed in the catalogue but must not be selected for a
        // capture.
        if (e.type == ControllerLogType::unsupported) {
            EXPECT_FALSE(e.onDemand || e.periodic || e.onFault) << e.name;
        }
    }
}

TEST(ControllerLog, LookupAndReadEntries)
{
    struct Case {
        uint8_t lid;
        const char* name;
        ControllerLogType type;
        bool onDemand, periodic, onFault;
    };
    const Case cases[] = {
        {0xD0, "nsinfo", ControllerLogType::json, true, true, true},
        {0xD3, "core", ControllerLogType::blob, true, false, true},
        {0xD2, "host_port_errs", ControllerLogType::ioqlog, true, false, false},
        {0xC0, "daemon", ControllerLogType::syslog, true, false, false},
        {0xCA, "bench", ControllerLogType::text, false, false, false},
        {0x01, "error", ControllerLogType::errlog, false, false, false},
        {0x09, "unknown", ControllerLogType::unsupported, false, false, false},
    };
    for (const auto& c : cases) {
        // forRead gives an entry for an id that is not in the catalogue too: 0x09 comes back as
        // "unknown", unsupported and without selections. lookup returns nothing for the same id,
        // as checked after the loop.
        auto e = ControllerLog::forRead(c.lid);
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.type, c.type) << c.name;
        EXPECT_EQ(e.onDemand, c.onDemand) << c.name;
        EXPECT_EQ(e.periodic, c.periodic) << c.name;
        EXPECT_EQ(e.onFault, c.onFault) << c.name;
    }
    EXPECT_FALSE(ControllerLog::lookup(0x09));
    // A caller-given kind bypasses the catalogue.
    auto given = ControllerLog::forRead(0xD0, ControllerLogType::text);
    // 0xD0 is catalogued as nsinfo with all three selections, yet none of that carries over once
    // the caller names a kind.
    EXPECT_EQ(given.name, "unknown");
    EXPECT_EQ(given.type, ControllerLogType::text);
    EXPECT_FALSE(given.onDemand);
}

TEST(ControllerLog, BufferSizeDependsOnTheIdAlone)
{
    // 104857600 bytes are 100 MiB, for the core page; the other ids tried here get 1 MiB.
    EXPECT_EQ(ControllerLog::forRead(0xD3).bufferSize(), 104857600u);
    // Reading the same id as JSON leaves the size alone, so overriding the kind cannot shrink the
    // buffer.
    EXPECT_EQ(ControllerLog::forRead(0xD3, ControllerLogType::json).bufferSize(), 104857600u);
    for (uint8_t lid : {0xD2, 0xD4, 0x09, 0xFF})
        EXPECT_EQ(ControllerLog::forRead(lid).bufferSize(), 1048576u) << int(lid);
}

TEST(ControllerLog, PageBytesEndAtTheFirstNulForTextAndJson)
{
    std::vector<uint8_t> buf(64, 0);
    buf[0] = 'a';
    buf[1] = 'b';
    buf[2] = 'c';
    buf[10] = 'z';  // after the terminator: not part of the page
    // Text and JSON stop before the first NUL, at index 3, and leave out the byte at index 10. The
    // blob keeps all 64 bytes, since a zero can be data there.
    EXPECT_EQ(ControllerLog::forRead(0xCA).pageBytes(buf).size(), 3u);
    EXPECT_EQ(ControllerLog::forRead(0xD0).pageBytes(buf).size(), 3u);
    EXPECT_EQ(ControllerLog::forRead(0xD3).pageBytes(buf).size(), 64u);
    std::vector<uint8_t> full(8, 'x');  // no NUL at all: the whole buffer
    EXPECT_EQ(ControllerLog::forRead(0xCA).pageBytes(full).size(), 8u);
}

// The text key is required and must hold a string: null, a number or a missing key fails, while
// other keys are ignored. An empty text is still written out when encoding.
TEST(LogText, DecodesTheTextKeyOnly)
{
    auto ok = quiven::json::decode<LogText>(R"({"text": "hello", "other": 1})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text, "hello");
    for (const char* bad : {R"({"text": null})", R"({"text": 5})", R"({})", R"("text")"})
        EXPECT_FALSE(quiven::json::decode<LogText>(bad)) << bad;
    EXPECT_EQ(quiven::json::encode(LogText{""}), R"({"text":""})");
}
