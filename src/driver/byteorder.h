// Byte reversal of 2- to 8-byte integers: the low N bytes come back in reverse order, the bytes
// above them 0.
#pragma once

#include <cstdint>

constexpr uint16_t byteswap16(uint64_t v) { return __builtin_bswap16(static_cast<uint16_t>(v)); }
constexpr uint32_t byteswap24(uint64_t v) { return __builtin_bswap32(static_cast<uint32_t>(v) << 8); }
constexpr uint32_t byteswap32(uint64_t v) { return __builtin_bswap32(static_cast<uint32_t>(v)); }
constexpr uint64_t byteswap40(uint64_t v) { return __builtin_bswap64(v << 24); }
constexpr uint64_t byteswap48(uint64_t v) { return __builtin_bswap64(v << 16); }
constexpr uint64_t byteswap64(uint64_t v) { return __builtin_bswap64(v); }

static_assert(byteswap40(0x1122334455) == 0x5544332211);
static_assert(byteswap24(0xFF112233) == 0x332211);
