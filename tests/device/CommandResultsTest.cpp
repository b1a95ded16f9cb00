// How the completion functions of the commands that return data read their buffers: the auth
// token, the key backup, the LBA formats, log pages and device resources, and the answers they
// refuse.
#include "device/RoadFixture.h"

#include "device/FormatsData.h"
#include "device/KeyBackupData.h"
#include "device/LogPageData.h"
#include "device/ResourceData.h"
#include "device/SignData.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

using quiven::ControllerLog;
using quiven::ControllerLogType;
using quiven::DriverError;
using quiven::FormatsData;
using quiven::KeyBackupData;
using quiven::LogPageData;
using quiven::ResourceData;
using quiven::SignData;
using Error = std::optional<quiven::LocalizedError>;
using Text = std::optional<std::string>;
using Bytes = std::optional<std::vector<uint8_t>>;
using Formats = std::vector<nvme_identify_lbaf>;

namespace {

// These tests send no command. Each builds the context a command would carry, fills its output
// buffer as the device would, and passes it to the completion function through complete() with a
// result value and a status, where status 0 means success. What the caller then hears is the
// outcome under test.
class CommandResults : public RoadFixture {
protected:
    void SetUp() override { startRoad(); }
};

TEST_F(CommandResults, TheAuthTokenIsTheInputAndTheSignatureInBase64url)
{
    const std::string input = "eyJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJ4In0";
    auto c = caller<Text>();
    auto context = std::make_shared<SignData>(client, std::vector<uint8_t>(32, 7), input, c.completion<Text, Error>());
    // The digest has to be in the input buffer as soon as the context exists, since that buffer is
    // what a real command hands to the driver.
    EXPECT_EQ(std::memcmp(context->signInput, std::vector<uint8_t>(32, 7).data(), 32), 0);
    // A signature whose base64 holds both characters that base64url replaces.
    std::vector<uint8_t> signature(64, 0xFB);
    std::memcpy(context->signOutput, signature.data(), signature.size());
    complete(context, quiven::signDone, 0, 0);
    Heard<Text> heard = c.wait();
    ASSERT_TRUE(heard.result);
    EXPECT_FALSE(heard.error);
    const std::string& token = *heard.result;
    // The input already holds one dot between header and claims; the second is the one that joins
    // the signature to it.
    EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2);
    const std::string last = token.substr(token.rfind('.') + 1);
    EXPECT_EQ(last.size(), 86u);
    std::string expected;
    // The 64 signature bytes are 21 groups of three and one byte over. Each group gives four
    // characters, and the last 0xFB gives "+w==" in base64, which is "-w" after the replacement
    // and without padding: 21 * 4 + 2 = 86 characters.
    for (int i = 0; i < 21; ++i)
        expected += "-_v7";  // "+/v7" in base64
    EXPECT_EQ(last, expected + "-w");
    EXPECT_EQ(token.substr(0, input.size()), input);
    EXPECT_EQ(driver->onQueue([&] { return client->deviceAuthToken(); }), token);

    // A failure leaves the stored token alone.
    auto failing = caller<Text>();
    // The context is new but the device client is the same, so the token stored by the success
    // above is what a failure could overwrite.
    complete(std::make_shared<SignData>(client, std::vector<uint8_t>(32, 7), input, failing.completion<Text, Error>()),
             quiven::signDone, 0, nvmeStatus(0, 6));
    EXPECT_EQ(failing.wait().result, std::nullopt);
    EXPECT_EQ(driver->onQueue([&] { return client->deviceAuthToken(); }), token);
}

TEST_F(CommandResults, TheKeyBackupIsTheWholePage)
{
    auto c = caller<Bytes>();
    auto context = std::make_shared<KeyBackupData>(client, c.completion<Bytes, Error>());
    // Six bytes are copied without a terminator. The check at the end expects zeros in the rest,
    // so it relies on the context's buffer starting out zeroed.
    std::memcpy(context->keyBuffer, "qvkb1.", 6);
    complete(context, quiven::keyBackupDone, 0, 0);
    Heard<Bytes> heard = c.wait();
    ASSERT_TRUE(heard.result);
    // The page is not cut at its first zero, unlike a JSON or text log page: the caller gets all
    // 4096 bytes, the zero tail included.
    ASSERT_EQ(heard.result->size(), 4096u);
    EXPECT_EQ(std::string(heard.result->begin(), heard.result->begin() + 6), "qvkb1.");
    EXPECT_TRUE(std::all_of(heard.result->begin() + 6, heard.result->end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(CommandResults, TheFormatsAreTheEntriesUpToNLBAF)
{
    // The count in nlbaf is zero-based, so 0 stands for one format and 15 for sixteen, the largest
    // accepted. From 16 on the answer is refused; 255 is the value at which adding one in eight
    // bits would wrap round to 0.
    const struct {
        uint8_t nlbaf;
        size_t formats;  // none: refused
    } cases[] = {{0, 1}, {15, 16}, {16, 0}, {128, 0}, {254, 0}, {255, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.nlbaf));
        log.clear();
        auto heard = caller<Formats>();
        auto context = std::make_shared<FormatsData>(client, heard.completion<Formats, Error>());
        nvme_identify_ns identify{};
        identify.nlbaf = c.nlbaf;
        // Every entry differs, so a shifted or reordered copy shows. The index goes in the low 16
        // bits, 9 + i in the next eight and i & 3 in the two above, below six reserved bits that
        // are all set: entry 1 is 0xFD0A0001.
        for (uint32_t i = 0; i < NVME_LBAF_COUNT; ++i)
            identify.lbaf[i] = i | (9 + i) << 16 | (i & 3) << 24 | 0xFCu << 24;  // reserved bits kept too
        std::memcpy(context->formatsOutput, &identify, sizeof identify);
        complete(context, quiven::formatsDone, 0, 0);
        Heard<Formats> result = heard.wait();
        // For a refused case the range is empty, so the caller must get an empty list together
        // with the error.
        EXPECT_EQ(result.result, Formats(identify.lbaf, identify.lbaf + c.formats));
        if (c.formats) {
            EXPECT_FALSE(result.error);
        } else {
            ASSERT_TRUE(result.error);
            EXPECT_TRUE(result.error->is(DriverError::deviceDNE));
            EXPECT_TRUE(logged("formatsDone: invalid nid.nlbaf"));
        }
    }
}

TEST_F(CommandResults, APageIsItsTextUpToTheFirstZeroOrTheWholeBuffer)
{
    // The type decides how the size is found. JSON and text end at the first zero or at the end of
    // the buffer, a blob has the reported length but at most the 8192 bytes of the buffer, and a
    // syslog page is the whole buffer whatever length is reported, as the case with length 2
    // shows.
    const struct {
        const char* name;
        ControllerLogType type;
        std::string page;
        size_t expected;
        uint32_t length = 0;  // the page's length the read reports
    } cases[] = {
        {"json starting with zero", ControllerLogType::json, "", 0},
        {"json", ControllerLogType::json, "{\"a\":1}", 7},
        {"text that fills the buffer", ControllerLogType::text, std::string(8192, 'x'), 8192},
        {"blob", ControllerLogType::blob, "ab", 2, 2},
        {"empty blob", ControllerLogType::blob, "", 0, 0},
        {"blob longer than the buffer", ControllerLogType::blob, "ab", 8192, 0xFFFFFFFF},
        {"syslog", ControllerLogType::syslog, "ab", 8192, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto heard = caller<Bytes>();
        auto context = std::make_shared<LogPageData>(ControllerLog::forRead(0xC0, c.type), client, 8192,
                                                     heard.completion<Bytes, Error>());
        std::memcpy(context->logOutput, c.page.data(), c.page.size());
        complete(context, quiven::logPageDone, c.length, 0);
        Heard<Bytes> result = heard.wait();
        ASSERT_TRUE(result.result);
        EXPECT_EQ(result.result->size(), c.expected);
        // Compares just the bytes the case wrote. Where the result is longer than those, as in the
        // capped blob with 8192 bytes for a page of two, the tail is left out.
        EXPECT_EQ(std::string(result.result->begin(), result.result->begin() + std::min(c.expected, c.page.size())),
                  c.page.substr(0, std::min(c.expected, c.page.size())));
    }
}

TEST_F(CommandResults, AResourceIsTheCountOfBytesTheDeviceReturned)
{
    // 4096 fills the buffer exactly and 4097 is the first count refused. Unlike a blob's length, a
    // count that is too large is not capped but turned into an error.
    const struct {
        uint32_t count;
        bool refused;
    } cases[] = {{0, false}, {5, false}, {4096, false}, {4097, true}, {0xFFFFFFFF, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        auto heard = caller<Bytes>();
        auto context = std::make_shared<ResourceData>(client, 4096, heard.completion<Bytes, Error>());
        // The whole buffer gets one nonzero value, so bytes that did not come from it would stand
        // out in the comparison below.
        std::memset(context->rmBuffer, 0x5A, 4096);
        complete(context, quiven::rmDone, c.count, 0);
        Heard<Bytes> result = heard.wait();
        if (c.refused) {
            EXPECT_EQ(result.result, std::nullopt);
            ASSERT_TRUE(result.error);
            EXPECT_TRUE(result.error->is(DriverError::decodeFailed));
            EXPECT_TRUE(logged(fmt::format("rmDone: {} bytes returned for a buffer of 4096", c.count)));
        } else {
            // A count of 0 is a success and must give an empty vector, not an absent result.
            EXPECT_EQ(result.result, std::vector<uint8_t>(c.count, 0x5A));
            EXPECT_FALSE(result.error);
        }
    }
}

}  // namespace
