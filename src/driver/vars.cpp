/*
 * Expands ${name} templates in one pass over the text, alternating literal stretches with values
 * looked up in the document. Output goes through a sink that keeps counting after the buffer is
 * full, which lets a first call with no buffer measure the result for a second one that fills it.
 * A hook can share the document's callback and private word to observe the lookups.
 */
#include "driver/vars.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/doc_json.h"
#include "driver/report.h"

namespace {

// Appends like snprintf: never past the end of out, but counts every byte.
struct Sink {
    char* out;
    size_t size;
    size_t count = 0;

    void put(const char* text, size_t n)
    {
        // Once count reaches size, the subtraction below would wrap, so nothing more is copied.
        if (count < size) {
            size_t room = size - count;
            std::memcpy(out + count, text, n < room ? n : room);
        }
        count += n;
    }
};

// The value at off as text into buf (64 bytes), or a pointer to the stored string.
const char* formatValue(bson* doc, bson_off off, uint8_t type, char (&buf)[64])
{
    switch (type) {
    case BSON_DOUBLE: {
        double d = 0;
        bson_get(doc, off, nullptr, nullptr, BSON_DOUBLE, &d);
        std::snprintf(buf, sizeof buf, "%f", d);
        return buf;
    }
    case BSON_STRING: {
        uint32_t len = 0;
        const char* text = "";
        // The text is returned in place, so buf's 64 bytes do not limit it. The caller measures it
        // with strlen, not len, so it ends at the first NUL.
        bson_get(doc, off, nullptr, nullptr, BSON_STRING, &len, &text);
        return text;
    }
    case BSON_BOOL: {
        bool b = false;
        bson_get(doc, off, nullptr, nullptr, BSON_BOOL, &b);
        return b ? "true" : "false";
    }
    case BSON_INT32: {
        int32_t v = 0;
        bson_get(doc, off, nullptr, nullptr, BSON_INT32, &v);
        std::snprintf(buf, sizeof buf, "%jd", intmax_t(v));
        return buf;
    }
    case BSON_INT64: {
        int64_t v = 0;
        bson_get(doc, off, nullptr, nullptr, BSON_INT64, &v);
        std::snprintf(buf, sizeof buf, "%jd", intmax_t(v));
        return buf;
    }
    default: std::snprintf(buf, sizeof buf, "<type:%d>", type); return buf;
    }
}

}  // namespace

long vars_expand(bson* doc, const char* tmpl, char* out, size_t size)
{
    if (!tmpl)
        return -1;
    // Without a buffer the call only measures, whatever size was passed.
    if (!out)
        size = 0;
    Sink sink{out, size};
    const char* p = tmpl;
    while (true) {
        const char* open = std::strstr(p, "${");
        if (!open) {
            sink.put(p, std::strlen(p));
            break;
        }
        sink.put(p, size_t(open - p));
        // The first } closes the name, so placeholders do not nest: "${a${b}" looks up "a${b".
        const char* close = std::strchr(open + 2, '}');
        if (!close)
            return errmsg_int(EILSEQ, "${ is missing }: %s", open);
        std::string name(open + 2, size_t(close - open - 2));
        bson_off off = 0;
        uint8_t type = 0;
        if (!doc || bson_lookup(doc, 0, name.c_str(), &off, &type) != 0)
            return errmsg_int(ENOENT, "invalid ${ } variable: %s", name.c_str());
        char buf[64];
        const char* value = formatValue(doc, off, type, buf);
        // Only this callback guarantees that b_private holds a hook record, so the hook is called
        // directly for successful lookups under no other callback.
        if (doc->b_errfunc == vars_lookup_hook)
            vars_lookup_hook(doc, 0, name.c_str(), type, 0, nullptr);
        sink.put(value, std::strlen(value));
        p = close + 1;
    }
    if (size) {
        // With size 8 and a 10-byte expansion, the sink has filled all 8 bytes and the NUL
        // replaces the last, leaving 7 characters.
        size_t at = sink.count < size ? sink.count : size - 1;
        out[at] = '\0';
    }
    return long(sink.count);
}

void vars_lookup_hook(bson* doc, bson_off off, const char* name, int type, int error, const char* text)
{
    auto* rec = reinterpret_cast<vars_hook_rec*>(doc->b_private);
    if (!rec)
        return;
    if (error == 0) {
        if (rec->vh_fn)
            rec->vh_fn(doc, off, name, type, rec);
        return;
    }
    // json_errmsg reads b_private as the document's name, so the record must be swapped out during
    // the call and put back for later lookups.
    doc->b_private = rec->vh_private;
    json_errmsg(doc, off, name, type, error, text);
    doc->b_private = reinterpret_cast<uintptr_t>(rec);
}

char* vars_expand_dup(bson* doc, const char* tmpl, vmem* heap, int flags)
{
    if (!doc || !tmpl)
        return vmem_strdup(heap, tmpl, flags);
    // Both passes look up every name, so an installed hook function is told of each placeholder
    // twice.
    long length = vars_expand(doc, tmpl, nullptr, 0);
    if (length < 0)
        return nullptr;
    char* text = static_cast<char*>(vmem_alloc(heap, size_t(length) + 1, flags));
    if (!text)
        return static_cast<char*>(errmsg_null(ENOMEM, nullptr));
    vars_expand(doc, tmpl, text, size_t(length) + 1);
    return text;
}

long json_expand_template(const char* json, const char* tmpl, char* out, size_t size)
{
    bson doc;
    if (bson_init(&doc, nullptr, 0, vmem_heap, '.', 10, json_error_callback) != 0)
        return errmsg_int(ENOMEM, "json decode failed");
    long result = -1;
    // The length includes the NUL. Null or undecodable JSON leaves result at -1 and still reaches
    // bson_fini.
    if (json && json_to_bson(&doc, json, std::strlen(json) + 1) == 0)
        result = vars_expand(&doc, tmpl, out, size);
    bson_fini(&doc);
    return result;
}
