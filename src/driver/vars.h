// ${name} templates filled from a document.
#pragma once

#include <cstddef>

#include "maker/memvo/vmem.h"
#include "maker/norb/norb.h"

struct vars_hook_rec;

// Told of every name an expansion looked up: (document, element offset, name, type code, record).
typedef void (*vars_hook_fn)(bson* doc, bson_off off, const char* name, int type, vars_hook_rec* rec);

// Installed in b_private while b_errfunc is vars_lookup_hook: the function to tell and the document's own
// b_private word, which the caller puts back (with b_errfunc) after the expansion.
struct vars_hook_rec {
    vars_hook_fn vh_fn;
    uintptr_t vh_private;
};

// Copies tmpl into out (at most size bytes, NUL-terminated when size is nonzero; out may be null
// when size is 0) with every ${name} replaced by the value at that dotted path of the document.
// Returns the length of the full expansion without its NUL, whether or not it fit, or -1 after a
// message ("${ is missing }: %s" for an unclosed placeholder, "invalid ${ } variable: %s" for a
// name the document lacks).
long vars_expand(bson* doc, const char* tmpl, char* out, size_t size);

// Document error callback that reports each lookup (error 0) to the installed hook record, and
// reports any other error through json_errmsg with the document's own b_private word in place.
void vars_lookup_hook(bson* doc, bson_off off, const char* name, int type, int error, const char* text);

// A new NUL-terminated expansion on heap (free with vmem_strfree, or vmem_free and length + 1);
// with no document or no template a copy of the template (null for null). Returns null when the
// expansion fails or memory is short (after reporting ENOMEM).
char* vars_expand_dup(bson* doc, const char* tmpl, vmem* heap, int flags);

// Decodes json (NUL-terminated) and expands tmpl from it. Returns as vars_expand, or -1 when the
// JSON text does not decode.
long json_expand_template(const char* json, const char* tmpl, char* out, size_t size);
