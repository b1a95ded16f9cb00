/*
 * Moves documents between their binary form and JSON text in caller buffers, and reads single
 * members with a default for a missing one. Errors met while a document is built are kept in its
 * b_private word by the callback, so a caller may add many members unchecked and learn of a
 * failure when it encodes.
 */
#include "driver/doc_json.h"

#include <cerrno>

#include "driver/report.h"

void json_error_callback(bson* doc, bson_off, const char* name, int, int error, const char* text)
{
    if (error == ENOENT)
        return;
    errmsg(error, "json i/o error: %s: err=%d: %s", name ? name : "", error, text ? text : "");
    doc->b_private = static_cast<uintptr_t>(error);
}

int doc_encode_json(bson* doc, char* buf, size_t size)
{
    // The word is read as an error only if this file's callback is installed, because another
    // callback may use b_private differently.
    if (doc->b_errfunc == json_error_callback && doc->b_private != 0)
        return errmsg_int(EINVAL, "json encode failed");
    size_t needed = 0;
    if (bson_to_json(doc, 0, nullptr, BSON_FORMAT_JSON, BSON_JSON_NUL, buf, size, &needed) != 0)
        return errmsg_int(EINVAL, "json encode failed");
    // The encoder can succeed and still need more room than buf has, so the size is compared
    // separately.
    if (needed > size)
        return errmsg_int(EOVERFLOW, "json overflow: need %zuB", needed);
    return 0;
}

int json_to_bson(bson* doc, const char* text, size_t size)
{
    int err;
    // The decoder is given length 0 instead of size, so the NUL checked here is what keeps it from
    // reading past the area.
    if (size != 0 && text && text[0] == '{')
        err = text[size - 1] == '\0' ? bson_from_json(doc, 0, nullptr, BSON_FORMAT_JSON, text, 0, nullptr) : EILSEQ;
    else
        err = doc_set_root(doc);
    if (err)
        return errmsg_int(err, "json decode failed");
    return 0;
}

int doc_set_root(bson* doc)
{
    return bson_set(doc, 0, nullptr, nullptr, BSON_DOCUMENT, bson_empty);
}

bool doc_is_empty(bson* doc)
{
    return bson_first(doc, 0) == 0;
}

double doc_get_double(bson* doc, bson_off parent, const char* name)
{
    double v = 0;
    return bson_get(doc, parent, name, nullptr, BSON_DOUBLE, &v) == 0 ? v : 0.0;
}

const char* doc_get_string(bson* doc, bson_off parent, const char* name)
{
    uint32_t len = 0;
    const char* text = nullptr;
    return bson_get(doc, parent, name, nullptr, BSON_STRING, &len, &text) == 0 ? text : nullptr;
}

int doc_get_bool(bson* doc, bson_off parent, const char* name)
{
    bool v = false;
    // Here -1 cannot be mistaken for a value, but in the integer getters below a stored -1 looks
    // the same as a missing member.
    return bson_get(doc, parent, name, nullptr, BSON_BOOL, &v) == 0 ? int(v) : -1;
}

int32_t doc_get_int32(bson* doc, bson_off parent, const char* name)
{
    int32_t v = 0;
    return bson_get(doc, parent, name, nullptr, BSON_INT32, &v) == 0 ? v : -1;
}

int64_t doc_get_int64(bson* doc, bson_off parent, const char* name)
{
    int64_t v = 0;
    return bson_get(doc, parent, name, nullptr, BSON_INT64, &v) == 0 ? v : -1;
}
