// Decoding and encoding through the records' coders, with errors that read well in test output.
#pragma once

#include "json/Json.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quiven::json {

inline void PrintTo(const DecodeError& error, std::ostream* os) { *os << error.describe(); }

}  // namespace quiven::json

namespace quiven::models_test {

// The error path of a text that must not decode as T, or "decoded" when it does.
template <class T>
std::string failurePath(const std::string& text)
{
    auto decoded = json::decode<T>(text);
    return decoded ? std::string("decoded") : decoded.error().path;
}

// Decodes, encodes and decodes again: the record must come back equal and its text unchanged.
template <class T>
void expectRoundTrip(const std::string& text)
{
    auto decoded = json::decode<T>(text);
    ASSERT_TRUE(decoded) << text << ": " << decoded.error().describe();
    const std::string written = json::encode(*decoded);
    EXPECT_EQ(written, text);
    auto again = json::decode<T>(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *decoded);
}

}  // namespace quiven::models_test
