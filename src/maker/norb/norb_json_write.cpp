// JSON text of a document: compact, members in document order, strings with JSON escapes.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "maker/norb/norb_internal.h"

namespace norb {

namespace {

void quote(WipedString& out, const char* s, size_t len)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < len; ++i) {
        // Where char is signed, a byte from 0x80 up would be negative and wrongly pass the test
        // for control characters below.
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

}  // namespace

// Appends the element at off and, by recursion, everything below it. off must name a live element,
// which render() ensures through resolve(). On an error out keeps the part already written, so
// callers must not use it.
int writeJson(bson* doc, uint32_t off, WipedString& out)
{
    const Node* n = nodeAt(doc, off);
    switch (n->type) {
    case BSON_DOUBLE: {
        // JSON has no form for infinities or NaN; one such value fails the whole text.
        if (!std::isfinite(n->v.d))
            return EINVAL;
        char buf[64];
        // Gives the shortest text that reads back as the same double, 24 characters at most, so
        // buf cannot run out.
        auto r = std::to_chars(buf, buf + sizeof buf, n->v.d);
        std::string_view text(buf, r.ptr - buf);
        out += text;
        // 3.0 comes out as "3", which the reader would take for a BSON_INT64; "3.0" keeps it a
        // double. A text like "1e+20" needs no suffix.
        if (text.find_first_of(".eE") == std::string_view::npos)
            out += ".0";
        return 0;
    }
    case BSON_STRING: quote(out, n->v.s.p, n->v.s.len - 1); return 0;
    case BSON_BOOL: out += n->v.b ? "true" : "false"; return 0;
    case BSON_NULL: out += "null"; return 0;
    case BSON_INT32: out += std::to_string(n->v.i32); return 0;
    case BSON_INT64: out += std::to_string(n->v.i64); return 0;
    case BSON_DOCUMENT:
    case BSON_ARRAY: {
        bool object = n->type == BSON_DOCUMENT;
        out += object ? '{' : '[';
        bool firstChild = true;
        // Offset 0 ends the list, since the root is never a child. Names of array children are
        // left out; only their order is written.
        for (uint32_t c = n->first; c; c = nodeAt(doc, c)->next) {
            if (!firstChild)
                out += ',';
            firstChild = false;
            if (object) {
                const char* name = nodeAt(doc, c)->name;
                quote(out, name, std::strlen(name));
                out += ':';
            }
            if (int err = writeJson(doc, c, out))
                return err;
        }
        out += object ? '}' : ']';
        return 0;
    }
    default: return EINVAL;
    }
}

}  // namespace norb

namespace {

int render(bson* doc, bson_off off, const char* name, int format, int flags, norb::WipedString& out)
{
    if (format != BSON_FORMAT_JSON)
        return EINVAL;
    uint32_t at = 0;
    if (int err = norb::resolve(doc, off, name, &at))
        return err;
    // The strings grow by throwing, so bad_alloc is turned into an error code here before it can
    // reach the callers.
    try {
        if (int err = norb::writeJson(doc, at, out))
            return err;
        if (flags & BSON_JSON_NEWLINE)
            out += '\n';
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    return 0;
}

}  // namespace

int bson_to_json(bson* doc, bson_off off, const char* name, int format, int flags, char* buf, size_t size,
                 size_t* needed)
{
    norb::WipedString text;
    int err = render(doc, off, name, format, flags, text);
    if (!err) {
        // The NUL is counted only with the flag, though buf is terminated either way. For {"a":1}
        // needed is 7, or 8 with BSON_JSON_NUL; a buf of 4 bytes receives {"a and the NUL.
        size_t full = text.size() + ((flags & BSON_JSON_NUL) ? 1 : 0);
        if (needed)
            *needed = full;
        if (buf && size) {
            size_t n = text.size() < size - 1 ? text.size() : size - 1;
            std::memcpy(buf, text.data(), n);
            buf[n] = '\0';
        }
    }
    norb::wipe(text);
    norb::report(doc, off, name, BSON_DOCUMENT, err);
    return err;
}

int bson_write_stream(bson* doc, bson_off off, const char* name, int format, int flags, FILE* stream)
{
    norb::WipedString text;
    int err = stream ? render(doc, off, name, format, flags, text) : EINVAL;
    if (!err) {
        // Flushing makes a write error that stdio would hold back until later show up now as EIO.
        if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0)
            err = EIO;
    }
    norb::wipe(text);
    norb::report(doc, off, name, BSON_DOCUMENT, err);
    return err;
}
