// The documents of the command library: their standard error callback, JSON text into and out of
// caller buffers, and typed getters. Every document is initialised with json_error_callback, so
// its b_private word holds 0 or the last error the document library reported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maker/norb/norb.h"

// Standard error callback: ENOENT is ignored; any other error is logged as
// "json i/o error: %s: err=%d: %s" and stored in b_private.
void json_error_callback(bson* doc, bson_off off, const char* name, int type, int error, const char* text);

// Writes the document as JSON text with its NUL into buf. Returns 0, or -1 after a message when
// an earlier error was recorded, the encoding fails, or the text with its NUL exceeds size.
int doc_encode_json(bson* doc, char* buf, size_t size);

// Decodes text into the document. size is the text's length plus its NUL, or the size of a whole
// zero-padded area; the byte at size - 1 must be NUL. A size of 0 or a text that does not begin
// with "{" leaves an empty document. Returns 0, or -1 after "json decode failed".
int json_to_bson(bson* doc, const char* text, size_t size);

// Sets the root to the empty document. Returns bson_set's result (0 or an errno code).
int doc_set_root(bson* doc);

// True when the document has no member.
bool doc_is_empty(bson* doc);

// Member values; when the member is missing or of another type: 0.0 / null / -1 / -1 / -1.
// The string points into the document.
double doc_get_double(bson* doc, bson_off parent, const char* name);
const char* doc_get_string(bson* doc, bson_off parent, const char* name);
int doc_get_bool(bson* doc, bson_off parent, const char* name);
int32_t doc_get_int32(bson* doc, bson_off parent, const char* name);
int64_t doc_get_int64(bson* doc, bson_off parent, const char* name);
