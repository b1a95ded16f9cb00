// libnorb: documents of typed values (the BSON element types) with a JSON text form.
//
// A document is a bson record owned by the caller. Its elements are addressed by a 64-bit element
// offset; offset 0 is the root, which is always a document. Names are the keys of an element, or
// dotted paths (with b_sep) from it. Members keep the order in which they were added; replacing a
// member keeps its place.
//
// Values are passed by pointer after the type code (the "..." of bson_add, bson_set, bson_get):
//   BSON_DOUBLE  const double*        (get: double*)
//   BSON_STRING  const uint32_t* len, const char* text   (len counts the NUL;
//                get: uint32_t* len, const char** text, pointing into the document)
//   BSON_DOCUMENT, BSON_ARRAY  bson_empty   (get: nothing; the element offset is the out-node)
//   BSON_BOOL    const bool*           (get: bool*, 0 or 1)
//   BSON_NULL    nothing
//   BSON_INT32   const int32_t*        (get: int32_t*)
//   BSON_INT64   const int64_t*        (get: int64_t*)
//
// Functions return 0 on success or an errno-style code. Failures of bson_add, bson_set, bson_copy,
// bson_to_json, bson_from_json, bson_write_stream and bson_read_file are also reported to the
// document's error callback (b_errfunc) with the code; plain queries (bson_get, bson_lookup,
// bson_exists) report nothing. JSON integers decode as BSON_INT64, fractions and exponents as
// BSON_DOUBLE; with b_quote set to '\'' texts may also quote with single quotes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "maker/memvo/vmem.h"

enum {
    BSON_DOUBLE = 1,
    BSON_STRING = 2,
    BSON_DOCUMENT = 3,
    BSON_ARRAY = 4,
    BSON_BOOL = 8,
    BSON_NULL = 10,
    BSON_INT32 = 16,
    BSON_INT64 = 18,
};

// bson_to_json / bson_write_stream / bson_from_json / bson_read_file: the text form.
#define BSON_FORMAT_JSON 1
// bson_to_json / bson_write_stream flags: end the text with a line feed / a NUL (counted in the
// needed size).
#define BSON_JSON_NEWLINE 1
#define BSON_JSON_NUL 2

// Deepest nesting of documents and arrays below the root.
#define BSON_MAX_DEPTH 32

typedef uint64_t bson_off;
typedef uint64_t bson_iter;
struct bson;

// Error callback: (document, element offset, member name or null, type code, error number, text).
typedef void (*bson_errfunc)(bson* doc, bson_off off, const char* name, int type, int error, const char* text);

struct bson {
    void* b_buf;            // element storage
    uint64_t b_bufsize;     // bytes of b_buf
    vmem* b_vmem;           // heap of everything the document holds
    char b_sep;             // path separator
    char b_quote;           // extra quote character accepted when reading JSON ('"' by default)
    uint8_t b_doctype;      // type of the root: BSON_DOCUMENT
    uint32_t b_docsize;     // elements in use, the root included
    bson_errfunc b_errfunc; // called on errors
    uintptr_t b_private;    // belongs to the error callback
    char b_parse_err[32];   // after a JSON syntax error: the text near it
    int b_parse_line;       // after a JSON syntax error: its line (1-based); 0 otherwise
    int b_depth;            // while reading JSON: open elements
    bson_off b_value[BSON_MAX_DEPTH];  // while reading JSON: the open elements
    uint8_t b_type[BSON_MAX_DEPTH];    // while reading JSON: their types
};

// The empty-document value (the BSON encoding of an empty document).
extern const char bson_empty[5];

// Type names indexed by type code ("double", "string", ...; "unknown" for codes without a type).
extern const char* const bson_type_name[256];

// A text for an error number the library returns (never null).
const char* bson_errtext(int error);

// An empty document on heap. buf must be null and size 0 (the document allocates its own storage);
// capacity is the number of elements to make room for at first. Returns 0, EINVAL or ENOMEM.
int bson_init(bson* doc, void* buf, size_t size, vmem* heap, char sep, int capacity, bson_errfunc errfunc);

// Releases everything the document holds; it must be initialised again before reuse.
void bson_fini(bson* doc);

// Adds member name (null: the next index of an array) to the document or array at parent.
// node, when given, receives the new element's offset. Returns 0, EEXIST (name taken), ENOENT (no
// such parent), ENOTDIR (parent is not a document or array), EINVAL (bad type or value), ENOMEM.
int bson_add(bson* doc, bson_off parent, const char* name, bson_off* node, int type, ...);

// As bson_add, but replaces a member of the same name in place. With no name the element at
// parent itself takes the value (for the root only an empty document). Same errors, but no EEXIST.
int bson_set(bson* doc, bson_off parent, const char* name, bson_off* node, int type, ...);

// Reads member name (null: the element at parent) when it exists with the given type. node, when
// given, receives its offset. Returns 0, ENOENT (absent), EINVAL (another type).
int bson_get(bson* doc, bson_off parent, const char* name, bson_off* node, int type, ...);

// Finds the path from parent. Returns 0 with its offset and type code (either may be null), or
// ENOENT.
int bson_lookup(bson* doc, bson_off parent, const char* path, bson_off* node, uint8_t* type);

// Nonzero when the member exists; its offset and type code are stored (either may be null).
int bson_exists(bson* doc, bson_off parent, const char* name, bson_off* node, uint8_t* type);

// A cursor on the first child of the element at parent (0 when it has none).
bson_iter bson_first(bson* doc, bson_off parent);

// Yields the child under the cursor (its type, name and offset; each out-pointer may be null) and
// moves the cursor on. Returns the child's offset (never 0), or 0 after the last child.
bson_off bson_next(bson* doc, bson_iter* iter, uint8_t* type, const char** name, bson_off* node);

// Copies child name of the element at srcoff (of the given type, 0 for any) into the element at
// dstoff of dst, replacing a member of the same name there. Returns 0, ENOENT, EINVAL, ENOMEM.
int bson_copy(bson* src, bson_off srcoff, bson* dst, bson_off dstoff, const char* name, int type);

// Writes the element at off (or its member name) as JSON text into buf (at most size bytes,
// always NUL-terminated when size is nonzero). needed receives the bytes the full text takes,
// the NUL included when flags has BSON_JSON_NUL. A text longer than size is cut, and that is no
// error: callers compare needed with size. Returns 0, ENOENT, EINVAL (bad format, a double that
// JSON cannot hold), ENOMEM.
int bson_to_json(bson* doc, bson_off off, const char* name, int format, int flags, char* buf, size_t size,
                 size_t* needed);

// As bson_to_json, written to stream. Returns 0, EIO when the stream fails, or as bson_to_json.
int bson_write_stream(bson* doc, bson_off off, const char* name, int format, int flags, FILE* stream);

// Reads one JSON object from text (length bytes, or up to its NUL when length is 0) and merges its
// members into the document at off (or its member name), replacing members of the same names.
// end, when given, receives where reading stopped. On failure the document is unchanged.
// Returns 0, EILSEQ (syntax error; b_parse_line and b_parse_err tell where), EINVAL (the text is
// not an object), EOVERFLOW (nested deeper than BSON_MAX_DEPTH), ENOENT, ENOTDIR, ENOMEM.
int bson_from_json(bson* doc, bson_off off, const char* name, int format, const char* text, size_t length,
                   const char** end);

// Reads a whole file of at most 16 MiB as with bson_from_json. Returns 0, the errno of open or
// read, EFBIG for a larger file, or as bson_from_json.
int bson_read_file(bson* doc, bson_off off, const char* name, int format, const char* path);

// Decodes one UTF-8 character of text into cp. Returns the position after it, or null for an
// invalid, overlong, truncated or surrogate sequence (cp is then 0). A NUL decodes as 0.
const char* unicode_from_utf8(uint32_t* cp, const char* text);
