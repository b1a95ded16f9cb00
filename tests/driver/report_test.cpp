/*
 * Checks what error reporting writes to the log and what the formatting helpers put in memory. The
 * report functions log one line per message, and those with a result return a fixed value or the
 * given code, which a caller can pass straight on. Captured lines are compared in full, so an
 * extra or missing line fails a test too.
 */
#include <cerrno>
#include <string>

#include "driver/driver_format.h"
#include "driver/report.h"
#include "support/LogCapture.h"

using Report = LogCapture;

TEST_F(Report, EachFamilyMemberLogsOnceAndReturnsItsResult)
{
    errmsg(EIO, "plain %d", 1);
    EXPECT_EQ(errmsg_int(EIO, "int %s", "x"), -1);
    EXPECT_EQ(errmsg_code(EINVAL, "code"), EINVAL);
    EXPECT_EQ(errmsg_null(EIO, "null"), nullptr);
    EXPECT_EQ(errmsg_zero(EIO, "zero"), 0);
    driver_log_message(3, "level %s", "three");
    driver_log_debug(nullptr, "debug %d", 7);
    EXPECT_EQ(lines(), (std::vector<std::string>{"plain 1", "int x", "code", "null", "zero", "level three", "debug 7"}));
}

TEST_F(Report, NoFormatMeansSilence)
{
    // A null format drops the line but not the return value, so callers still see the failure.
    EXPECT_EQ(errmsg_int(EIO, nullptr), -1);
    EXPECT_EQ(errmsg_code(EPIPE, nullptr), EPIPE);
    EXPECT_EQ(errmsg_null(EIO, nullptr), nullptr);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Report, MessagesAreCutAt511Characters)
{
    std::string long600(600, 'm');
    std::string exact511(511, 'e');
    errmsg(EIO, "%s", long600.c_str());
    errmsg(EIO, "%s", exact511.c_str());
    // 511 characters plus the exclamation mark make 512, one more than a message holds.
    driver_log_message(0, "%s!", exact511.c_str());
    auto got = lines();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], long600.substr(0, 511));
    EXPECT_EQ(got[1], exact511);
    EXPECT_EQ(got[2], exact511);  // the "!" falls off
}

TEST_F(Report, ArgumentsAreNeverReadAsAFormat)
{
    errmsg(EIO, "%s", "100% %n %s");
    EXPECT_EQ(lines(), std::vector<std::string>{"100% %n %s"});
}

TEST_F(Report, DocumentErrorsNameTheDocumentAndTheMember)
{
    bson doc;
    ASSERT_EQ(bson_init(&doc, nullptr, 0, vmem_heap, '.', 10, nullptr), 0);
    const char* name = "layout.json";
    doc.b_private = reinterpret_cast<uintptr_t>(name);
    // A parse error kept in the document takes over the message, as the last call shows, so the
    // two member errors have to come before the failing parse.
    EXPECT_EQ(json_errmsg(&doc, 0, "font", BSON_INT64, EINVAL, nullptr), 0);
    EXPECT_EQ(json_errmsg(&doc, 0, nullptr, BSON_STRING, ENOENT, nullptr), 0);
    bson_from_json(&doc, 0, nullptr, BSON_FORMAT_JSON, "{\"a\":\n?}", 0, nullptr);
    EXPECT_EQ(json_errmsg(&doc, 0, nullptr, BSON_DOCUMENT, EILSEQ, nullptr), 0);
    // 22 must be taken as a number and not followed as a pointer, so the name is reported empty.
    doc.b_private = 22;  // a document of the standard callback keeps an error number here
    json_errmsg(&doc, 0, "x", 200, EINVAL, nullptr);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "quiven: \"layout.json\", font, int64: invalid argument or value",
                           "quiven: \"layout.json\", json, string: no such member",
                           "quiven: \"layout.json\", line 2: syntax error near (?})",
                           "quiven: \"\", line 2: syntax error near (?})",
                       }));
    bson_fini(&doc);
}

TEST(DriverFormat, HeapTextsHoldTheWholeFormattedText)
{
    char* text = driver_asprintf(vmem_heap, VMEM_NOFAIL, "%s-%04d", "ns", 7);
    EXPECT_STREQ(text, "ns-0007");
    // vmem_free needs the allocated size: 7 characters and the NUL.
    vmem_free(vmem_heap, text, 8);
    char* empty = driver_asprintf(vmem_heap, VMEM_NOFAIL, "%s", "");
    EXPECT_STREQ(empty, "");
    vmem_free(vmem_heap, empty, 1);
    char small[4];
    // The result is the full length of 6, though 3 characters fit.
    EXPECT_EQ(driver_snprintf(small, sizeof small, "%d", 123456), 6);
    EXPECT_STREQ(small, "123");
}
