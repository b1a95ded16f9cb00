// 128-bit unsigned numbers as a pair of 64-bit halves; in device data they are 16 bytes, least
// significant first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct u128 {
    uint64_t lo;
    uint64_t hi;
};

u128 u128_from_bytes(const uint8_t* bytes);
void u128_to_bytes(u128 n, uint8_t* out);

// Writes n in base (2-16, upper-case digits) right-aligned in width with "%*s". Returns the
// snprintf result, or -1 (EOVERFLOW reported without a message) for another base.
int u128_format(char* out, size_t size, int width, u128 n, int base);
// As u128_format onto stream; returns the fprintf result, or -1 for a bad base.
int u128_print(FILE* stream, int width, u128 n, int base);
// Parses an optional "+" or "-" and the digits of base (2-16, either case) to the end of the text;
// "-" gives the two's complement, a sign alone 0. Returns 0, or -1 (EINVAL for an empty text, a bad
// base or a character that is no digit; EOVERFLOW for a value beyond 128 bits) with *out unchanged.
int u128_parse(const char* text, int base, u128* out);
