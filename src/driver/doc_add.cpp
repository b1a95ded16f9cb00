/*
 * Wraps bson_add for the value kinds the callers need, and writes JSON text to a stream,
 * reformatted when it parses as one object and byte for byte when it does not.
 */
#include <cerrno>
#include <cstring>

#include "driver/nvme_log_dump.h"

int doc_add_array(bson* doc, bson_off parent, const char* name, bson_off* node)
{
    return bson_add(doc, parent, name, node, BSON_ARRAY, bson_empty);
}

int doc_add_document(bson* doc, bson_off parent, const char* name, bson_off* node)
{
    return bson_add(doc, parent, name, node, BSON_DOCUMENT, bson_empty);
}

int doc_add_int64(bson* doc, bson_off parent, const char* name, int64_t value)
{
    return bson_add(doc, parent, name, nullptr, BSON_INT64, &value);
}

int doc_add_string(bson* doc, bson_off parent, const char* name, const char* value)
{
    const char* text = value ? value : "";
    // The stored length counts the NUL, so "abc" has length 4 and a null value becomes an empty
    // string of length 1.
    uint32_t len = static_cast<uint32_t>(std::strlen(text) + 1);
    return bson_add(doc, parent, name, nullptr, BSON_STRING, &len, text);
}

int json_write_stream(FILE* stream, const char* text, size_t length)
{
    if (!stream)
        return -1;
    bson doc;
    bool decoded = false;
    int err = 0;
    if (text && length && bson_init(&doc, nullptr, 0, vmem_heap, '.', 64, nullptr) == 0) {
        const char* end = nullptr;
        // The end pointer lets the loop below look at what follows the object; NUL padding is
        // accepted there.
        decoded = text[0] == '{' && bson_from_json(&doc, 0, nullptr, BSON_FORMAT_JSON, text, length, &end) == 0;
        // Anything but white space and padding after the object keeps the text as it came.
        for (const char* p = end; decoded && p < text + length; ++p)
            if (*p != '\0' && *p != ' ' && *p != '\n' && *p != '\r' && *p != '\t')
                decoded = false;
        if (decoded)
            err = bson_write_stream(&doc, 0, nullptr, BSON_FORMAT_JSON, BSON_JSON_NEWLINE, stream);
        bson_fini(&doc);
    }
    // A failed formatted write does not lead here, since decoded is still true; the text is never
    // written twice.
    if (!decoded && text && length)
        err = fwrite(text, 1, length, stream) == length ? 0 : EIO;
    // A write or flush failure comes back as 1, not as an errno code; only a null stream gives -1.
    return err || fflush(stream) != 0;
}
