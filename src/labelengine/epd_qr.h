// QR symbols of label texts, in the caller's buffer of QR_BUFFER_LEN bytes (enough for version 40).
// The renderer draws them through these functions only.
#pragma once

#include <cstdint>
#include <cstdio>

#define QR_BUFFER_LEN 3918

// Encodes the NUL-terminated UTF-8 text with error correction low (raised while it still fits),
// versions 1-40 and an automatic mask. Returns 0, or EOVERFLOW when it does not fit a version-40
// symbol; the buffer then holds no symbol (its size is 0).
int qr_encode_text(const char* text, uint8_t* qr);
// Side length of the symbol in modules (21-177); 0 without a buffer or a symbol.
int qr_get_size(const uint8_t* qr);
// True when the module at column x, row y is dark; outside the symbol: false.
bool qr_get_module(const uint8_t* qr, int x, int y);
// Prints the symbol with a quiet zone of border modules on every side, one line per row: to a
// terminal each module is a blank cell on a black or white background; to anything else "#" for a
// light module and a blank for a dark one. Returns 0.
int qr_print(FILE* out, const uint8_t* qr, int border);
