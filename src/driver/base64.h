// Base64 (RFC 4648) into caller buffers: the standard alphabet with "=" padding and the URL-safe
// alphabet without padding. The routines return their error code and report nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// Encodes count bytes; out must hold 4 x ceil(count / 3) characters (for both alphabets). A NUL
// follows the text when there is room. Returns 0, or EOVERFLOW when out is too small.
int base64_encode(const void* bytes, size_t count, char* out, size_t size);
int base64url_encode(const void* bytes, size_t count, char* out, size_t size);

// Decodes length characters. A line feed may start any group of four characters; trailing line
// feeds are ignored. A NUL follows the bytes when there is room. Returns 0, EOVERFLOW when out is
// too small, or EINVAL for a character outside the alphabet (nothing is written then).
int base64_decode(const char* text, size_t length, void* out, size_t size);
int base64url_decode(const char* text, size_t length, void* out, size_t size);
