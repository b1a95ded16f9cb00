#include "foundation/KeyOrder.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

using quiven::KeyOrder;

namespace {

std::string randomText(std::mt19937& random, const std::string& alphabet)
{
    std::uniform_int_distribution<size_t> length(0, 40), letter(0, alphabet.size() - 1);
    std::string text(length(random), ' ');
    for (char& c : text)
        c = alphabet[letter(random)];
    return text;
}

}  // namespace

// Maps keyed with it keep the order the default comparator gives, so what lists their keys
// (devices, containers) reads as before.
TEST(KeyOrder, OrdersAsTheTextsOwnLessThan)
{
    const KeyOrder less;
    const std::string high = "\x80\xff";
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},
        {"", "a"},
        {"5A10C3E2D4B60001-00A0B1-0000DE0001", "5A10C3E2D4B60002-00A0B1-0000DE0002"},  // differ past a word
        {"ABCDEFGH", "ABCDEFGHI"},                                                        // a whole word, then longer
        {"ABCDEFGHIJ", "ABCDEFGHIK"},                                                     // differ in the tail
        {"ABCDEFGHIJ", "ABCDEFGHJJ"},                                                     // the tail's first byte
        {"ABCDEFGHIJKL", "ABCDEFGHIJKLM"},                                                // an equal tail, then longer
        {"abcdefgh" + high, "abcdefgh" + std::string("\x7f")},                            // bytes above 127 are high
        {high + "abcdefgh", "abcdefgh"},
        {std::string("a\0b", 3), std::string("a\0c", 3)},  // a zero byte is a byte like any other
    };
    for (const auto& [a, b] : rows) {
        EXPECT_EQ(less(a, b), a < b) << a << " / " << b;
        EXPECT_EQ(less(b, a), b < a) << b << " / " << a;
    }
    std::mt19937 random(7);
    for (const std::string& alphabet : {std::string("0123456789ABCDEF-"), std::string("ab"), high + "a"})
        for (int i = 0; i < 2000; ++i) {
            const std::string a = randomText(random, alphabet), b = randomText(random, alphabet);
            ASSERT_EQ(less(a, b), a < b) << a << " / " << b;
        }
}

// A lookup finds only the very key: not a longer or shorter text it begins or ends, nor the entry
// that would follow it.
TEST(KeyOrder, FindKeyFindsOnlyTheWholeKey)
{
    const std::map<std::string, int, KeyOrder> map{{"5A10C3E2D4B60001-00A0B1-0000DE0001", 1},
                                                   {"5A10C3E2D4B60001-00A0B1-0000DE00011", 2},
                                                   {"ABCDEFGH", 3},
                                                   {"b", 4}};
    for (const auto& [key, value] : map) {
        auto it = quiven::findKey(map, key);
        ASSERT_NE(it, map.end()) << key;
        EXPECT_EQ(it->second, value);
    }
    for (const char* absent : {"", "5A10C3E2D4B60001-00A0B1-0000DE000", "5A10C3E2D4B60001-00A0B1-0000DE0002", "ABCDEFG",
                               "ABCDEFGHI", "a", "c"})
        EXPECT_EQ(quiven::findKey(map, absent), map.end()) << absent;
}
