/*
 * Checks the firmware page with its three optional parts, qvn, pool and tpm. Decoding accepts
 * missing, null and unknown keys but fails the page on a wrong type, and encoding writes back only
 * the known keys that have a value.
 */
#include "logpages/LogFWInfo.h"
#include "logpages/PageFixtures.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::test;

TEST(LogFWInfo, DecodingOutcomes)
{
    // The same key can differ in type between parts: platform is text under qvn and an integer
    // under tpm.
    expectDecodeOutcomes<LogFWInfo>({
        {"{}", true},
        {R"({"qvn": {"platform": "quiven-dorvex"}})", true},
        {R"({"qvn": null, "pool": null, "tpm": null})", true},
        {R"({"QVN": {"slot": "x"}, "qvn": {"Slot": "x"}})", true},  // keys match with their case
        {R"({"qvn": {"slot": "1"}})", false},
        {R"({"qvn": {"version": 12}})", false},
        {R"({"pool": {"version": "3"}})", false},
        {R"({"tpm": {"platform": "quiven-dorvex"}})", false},  // an integer in the chip's table
        {R"({"qvn": {"platform": 1}})", false},
        {R"({"pool": {"nn": 1.5}})", false},
        {R"({"qvn": []})", false},
        {"[]", false},
    });
}

TEST(LogFWInfo, PartsAndSlotStates)
{
    auto only = json::decode<LogFWInfo>(R"({"qvn": {"platform": "quiven-tessuk", "slot": 0}})");
    ASSERT_TRUE(only);
    // Slot 0 is a real value, so test whether a slot is present and not whether it is nonzero.
    EXPECT_EQ(only->qvn->slot, 0);  // recovery firmware
    EXPECT_FALSE(only->pool);
    EXPECT_FALSE(only->tpm);
    EXPECT_EQ(json::decode<LogFWInfo>(R"({"qvn": {"slot": 1}})")->qvn->slot, 1);
    EXPECT_FALSE(json::decode<LogFWInfo>(R"({"qvn": {}})")->qvn->slot);  // unknown
}

TEST(LogFWInfo, ReencodesListedNonNullKeysOnly)
{
    expectReencodes<LogFWInfo>("{}", "{}");
    // The null version and the unknown keys extra and x vanish, while the zeros in ro and pwd
    // stay. Members come out in the record's order, so cvers precedes ro although the input has
    // them the other way round.
    expectReencodes<LogFWInfo>(
        R"({"qvn": {"pm": "p", "version": null, "extra": 1}, "pool": {"ro": 0, "cvers": "c"}, "tpm": {"pwd": 0}, "x": 2})",
        R"({"qvn":{"pm":"p"},"pool":{"cvers":"c","ro":0},"tpm":{"pwd":0}})");
}
