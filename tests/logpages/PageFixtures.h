// Fixture pages of the two device models, read from tests/logpages/fixtures.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/Json.h"
#include "support/TestEnv.h"

namespace quiven::test {

inline std::string fixtureText(const std::string& relativePath)
{
    std::ifstream in(std::string(requiredEnv("QV_LOGPAGES_FIXTURES")) + "/" + relativePath);
    EXPECT_TRUE(in) << "missing fixture " << relativePath;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Parsed into a value whose objects compare by their members whatever their order.
inline nlohmann::json fixtureJson(const std::string& relativePath)
{
    return nlohmann::json::parse(fixtureText(relativePath));
}

}  // namespace quiven::test

namespace quiven::test {

// A page text and whether it decodes as a whole.
struct DecodeCase {
    const char* text;
    bool decodes;
};

template <class T>
void expectDecodeOutcomes(std::initializer_list<DecodeCase> cases)
{
    for (const auto& c : cases) {
        auto r = json::decode<T>(c.text);
        EXPECT_EQ(r.has_value(), c.decodes) << c.text << (r ? "" : "  -> " + r.error().describe());
    }
}

// Decoding then encoding gives this text (compact, keys in the order the record writes them).
template <class T>
void expectReencodes(const char* text, const char* expected)
{
    auto r = json::decode<T>(text);
    ASSERT_TRUE(r) << text << ": " << r.error().describe();
    EXPECT_EQ(json::encode(*r), expected) << text;
}

}  // namespace quiven::test
