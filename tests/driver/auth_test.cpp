// Request documents, "sa" records and container names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "driver/auth.h"
#include "driver/driver_op.h"
#include "support/LogCapture.h"

namespace {

// Parses the NUL-terminated text found offset bytes into the buffer. ordered_json keeps the keys
// as they stand in the text, where plain json would sort them, so comparing the result also checks
// the order they are sent in.
std::vector<std::string> keysOf(const driver_buf& buf, size_t offset = 0)
{
    auto doc = nlohmann::ordered_json::parse(static_cast<const char*>(buf.uaddr) + offset);
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

class Documents : public LogCapture {};

TEST_F(Documents, PasswordDocumentSendsAbsentTextsEmpty)
{
    bson doc;
    ASSERT_EQ(auth_doc_init(&doc), 0);
    // The result of building is not checked here but handed to auth_doc_to_buf, whose return value
    // is the one asserted.
    int built = auth_doc_password(&doc, "pw", nullptr, true, nullptr);
    driver_buf buf{};
    ASSERT_EQ(auth_doc_to_buf(&doc, built, &buf, 4096), 0);
    EXPECT_EQ(keysOf(buf), (std::vector<std::string>{"current_password", "new_password", "is_device", "duplicate",
                                                     "one_time_code"}));
    auto j = nlohmann::json::parse(static_cast<const char*>(buf.uaddr));
    EXPECT_EQ(j["new_password"], "");
    EXPECT_EQ(j["is_device"], true);
    // An absent code is sent as the number 0, unlike the absent new password, which becomes an
    // empty string.
    EXPECT_EQ(j["one_time_code"], 0);
    const auto* bytes = static_cast<const uint8_t*>(buf.uaddr);
    // Everything from the end of the text to the full 4096 bytes must be zero, so no stale memory
    // goes out with the document.
    size_t len = std::strlen(static_cast<const char*>(buf.uaddr));
    for (size_t i = len; i < 4096; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    driver_buf_free(&buf);
}

TEST_F(Documents, ContainerDocumentLeavesOutAbsentProjectAndPlacesTextAtOffset)
{
    bson doc;
    ASSERT_EQ(auth_doc_init(&doc), 0);
    int built = auth_doc_add_text(&doc, 0, "name", "A") | auth_doc_add_text(&doc, 0, "type", "apfs") |
                auth_doc_container(&doc, nullptr, 2, nullptr, nullptr);
    driver_buf buf{};
    ASSERT_EQ(auth_doc_to_buf(&doc, built, &buf, 4096, 384), 0);
    // The absent project leaves no key at all, rather than an empty text.
    EXPECT_EQ(keysOf(buf, 384),
              (std::vector<std::string>{"name", "type", "password_state", "password", "one_time_code"}));
    // Takes the start of the whole structure, not of the document: the reader applies the offset
    // of 384 itself.
    EXPECT_EQ(auth_password_state(buf.uaddr), 2);
    driver_buf_free(&buf);
}

TEST_F(Documents, TooLongTextFailsWholeAndLeavesNoBuffer)
{
    bson doc;
    ASSERT_EQ(auth_doc_init(&doc), 0);
    // 5000 characters cannot fit a document limited to 4096 bytes.
    std::string pw(5000, 'x');
    int built = auth_doc_password(&doc, pw.c_str(), nullptr, false, nullptr);
    driver_buf buf{};
    EXPECT_EQ(auth_doc_to_buf(&doc, built, &buf, 4096), EINVAL);
    EXPECT_EQ(buf.uaddr, nullptr);
    EXPECT_TRUE(capture.contains("json overflow"));
    // The overflow must be logged without the password; searching for its first 32 characters also
    // catches a shortened copy.
    EXPECT_FALSE(capture.contains(pw.substr(0, 32)));
}

TEST_F(Documents, PasswordStateOfUnreadableStructureIsMinusOne)
{
    std::vector<uint8_t> ns(4096, 0);
    EXPECT_EQ(auth_password_state(ns.data()), -1);
    // Now there is a readable document, ended by the zeros behind its 12 bytes, but it has no
    // password_state key, which also gives -1.
    std::memcpy(ns.data() + 384, "{\"name\":\"x\"}", 12);
    EXPECT_EQ(auth_password_state(ns.data()), -1);
}

TEST(SaRecords, AddReplaceClearAndRemove)
{
    tree t;
    auth_sa_tree_init(&t);
    uint8_t key[16] = {1, 2, 3};
    uint32_t a = 7, b = 9, out = 0;
    // The record holds 100 bits, and bit 70 lies beyond the first 64, so the bits must work across
    // more than one 64-bit word.
    auth_sa_add(&t, key, 3, 100, &a, sizeof a);
    auth_sa_add(&t, key, 70, 100, &b, sizeof b);  // same size: payload replaced, bit 3 kept
    EXPECT_EQ(auth_sa_test(&t, key, 3), 1);
    EXPECT_EQ(auth_sa_test(&t, key, 70), 1);
    EXPECT_EQ(auth_sa_get(&t, key, &out, sizeof out), 0);
    EXPECT_EQ(out, 9u);
    // Reading a 4-byte payload into 2 bytes is refused rather than cut short.
    uint16_t small = 0;
    EXPECT_EQ(auth_sa_get(&t, key, &small, sizeof small), -1);
    auth_sa_clear(&t, key, 3);
    EXPECT_EQ(auth_sa_test(&t, key, 70), 1);
    auth_sa_clear(&t, key, 70);  // the last bit: the record goes
    EXPECT_EQ(auth_sa_test(&t, key, 70), 0);
    EXPECT_EQ(auth_sa_get(&t, key, &out, sizeof out), -1);
    auth_sa_add(&t, key, 1, 8, nullptr, 4);
    uint8_t other[16] = {9};
    auth_sa_add(&t, other, 1, 8, nullptr, 4);
    // Removal drops the record while its bit is still set, and must leave the other key's record
    // alone.
    auth_sa_remove(&t, key);
    EXPECT_EQ(auth_sa_test(&t, key, 1), 0);
    EXPECT_EQ(auth_sa_test(&t, other, 1), 1);
    auth_sa_tree_fini(&t);
}

TEST(ContainerNames, Normalise)
{
    // Runs of spaces shrink to one and disappear at the ends. Control characters are dropped, not
    // turned into spaces, so "A\tB" becomes "AB", while UTF-8 bytes above 0x7f stay.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  Two   Words  ", "Two Words"},
        {"\x01\x02\x1f", ""},
        {"   ", ""},
        {"A\tB", "AB"},
        {"caf\xc3\xa9  bar", "caf\xc3\xa9 bar"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        EXPECT_STREQ(driver_name_normalize(s.data()), c.out) << c.in;
    }
    // The second name matches once normalised: dropping the tab leaves a run of spaces that
    // shrinks to one. Case still counts.
    EXPECT_TRUE(driver_container_name_matches("Two Words", "  Two \t  Words "));
    EXPECT_FALSE(driver_container_name_matches("Two Words", "two words"));
}

}  // namespace
