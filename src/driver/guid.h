// GUIDs and UUIDs as text. The device keeps 16-byte identifiers in its own byte order; text shows
// each group most significant byte first, in upper-case hexadecimal:
//   GUID form 0011223344556677-8899AA-BBCCDDEEFF (groups 8, 3, 5; every group reversed on the device)
//   UUID form 00112233-4455-6677-8899-AABBCCDDEEFF (groups 4, 2, 2, 2, 6; all but the fourth reversed)
#pragma once

#include <cstddef>
#include <cstdint>

#define GUID_TEXT_SIZE 35  // 34 characters and the NUL
#define UUID_TEXT_SIZE 37  // 36 characters and the NUL

// Parses hexadecimal byte groups (two digits per byte, either case) each followed by its separator
// character; the last separator is the NUL, so the text must end there. Returns 0 with the bytes
// in out (text order, written only on success), or -1 after reporting "invalid %s: %s" (name, the
// text) with EINVAL.
int hex_groups_parse(const char* text, uint8_t* out, const char* name, int groups, const uint8_t* sizes,
                     const char* separators);

// Formats bytes as upper-case groups with their separators (the last being the NUL) and copies
// min(size, full length + 1) bytes to out: a short out gets no NUL. Returns the full length without
// the NUL, or -1 after a report when the groups exceed 32 bytes.
int hex_groups_format(const uint8_t* bytes, char* out, size_t size, const char* name, int groups,
                      const uint8_t* sizes, const char* separators);

// GUID form. guid_parse leaves text order in out (convert with guid_swap); 0 or -1.
int guid_parse(uint8_t* out, const char* text);
// Formats bytes already in text order; give at least GUID_TEXT_SIZE bytes.
void guid_unparse(const uint8_t* bytes, char* out, size_t size);
// Device order to text order or back; in and out may be the same.
void guid_swap(const uint8_t* in, uint8_t* out);
// 0 when the 16 bytes are equal, nonzero otherwise.
int guid_equal(const uint8_t* a, const uint8_t* b);
void guid_clear(uint8_t* guid);  // all 0
void guid_fill(uint8_t* guid);   // all 0xFF

// UUID form. uuid_parse stores device order; out is written only when the result is 0.
int uuid_parse(uint8_t* out, const char* text);
// Formats device-order bytes; give at least UUID_TEXT_SIZE bytes.
void uuid_unparse(const uint8_t* bytes, char* out, size_t size);
// Device order to text order or back; in and out may be the same.
void uuid_swap(const uint8_t* in, uint8_t* out);
int uuid_equal(const uint8_t* a, const uint8_t* b);
void uuid_clear(uint8_t* uuid);
void uuid_fill(uint8_t* uuid);
