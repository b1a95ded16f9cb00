// The device's binary log pages read as the driver path reads them (selector 4, Get Log Page in
// pieces) and shown by the driver library's dumpers: every page prints real records.
#include "DeviceClient.h"
#include "driver/nvme_log_dump.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

using Dumper = int (*)(FILE*, const void*, size_t);

struct Case {
    uint8_t lid;
    Dumper dump;  // null: the SMART page, dumped on standard output
    size_t minRecords;
};

// The dumper's text, or what went wrong; rc receives its result.
std::string runDumper(const Case& c, const std::vector<uint8_t>& page, int& rc)
{
    ::testing::internal::CaptureStderr();
    std::string text;
    if (c.dump) {
        char* buf = nullptr;
        size_t len = 0;
        FILE* f = open_memstream(&buf, &len);
        rc = c.dump(f, page.data(), page.size());
        std::fclose(f);
        text.assign(buf, len);
        std::free(buf);
    } else {
        ::testing::internal::CaptureStdout();
        rc = nvme_smart_dump(nullptr, page.data(), page.size());
        text = ::testing::internal::GetCapturedStdout();
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    return err.empty() ? text : "stderr: " + err;
}

size_t lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

class BinaryPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness = sim::Harness::start();
        fguid = harness->deviceGuid("quiven-dorvex");
        client = std::make_unique<DeviceClient>(fguid);
        ASSERT_TRUE(client->ok());
    }
    std::unique_ptr<sim::Harness> harness;
    std::string fguid;
    std::unique_ptr<DeviceClient> client;
};

TEST_F(BinaryPages, EveryPageDumpsRealRecords)
{
    const Case cases[] = {
        {0x01, nvme_error_log_dump, 3},                                            // error log
        {0x02, nullptr, 13},                                                       // SMART: 13 lines
        {0xC0, device_log_dump, 40}, {0xC1, device_log_dump, 40}, {0xCB, device_log_dump, 40},
        {0xDC, device_log_dump, 40}, {0xDD, device_log_dump, 40},                  // message logs
        {0xD2, nvme_trace_dump, 100},                                              // I/O-queue trace
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "page 0x" << std::hex << int(c.lid));
        auto page = client->logPage(1, c.lid, 4096);
        ASSERT_TRUE(page);
        int rc = -1;
        std::string text = runDumper(c, *page, rc);
        EXPECT_EQ(rc, 0) << text;
        // A header line (none for SMART) and at least the expected records.
        EXPECT_GE(lines(text), c.minRecords + (c.dump ? 1 : 0)) << text;
        EXPECT_EQ(text.find("truncated"), std::string::npos) << text;
    }
}

TEST_F(BinaryPages, SameDeviceSamePagesAndPagesDiffer)
{
    auto first = client->logPage(1, 0xC0);
    auto other = client->logPage(1, 0xC1);
    ASSERT_TRUE(first && other);
    EXPECT_NE(*first, *other);
    // Another run of the stand-in with the same scenario: the same device, the same capture.
    client.reset();
    harness.reset();
    harness = sim::Harness::start();
    ASSERT_EQ(harness->deviceGuid("quiven-dorvex"), fguid);
    client = std::make_unique<DeviceClient>(fguid);
    auto again = client->logPage(1, 0xC0, 8192);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
}

TEST_F(BinaryPages, IdentifyAnnouncesTheErrorLogSize)
{
    auto id = client->identifyController(1);
    ASSERT_TRUE(id);
    auto page = client->logPage(1, 0x01);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), (size_t{(*id)[262]} + 1) * 64);  // ELPE, 0's based
}

}  // namespace
