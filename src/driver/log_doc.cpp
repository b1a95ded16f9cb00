/*
 * Builds a tree of log records and renders it as JSON: the constructor makes the root and its
 * array, addEntry hangs a numbered document there, and addInt and addText fill it. The first
 * failure sticks in error_ and turns later adds into no-ops, so a walker can fill entries
 * unchecked and learn of the failure from encode.
 */
#include "driver/log_doc.h"

#include <cstdio>

#include "driver/doc_json.h"
#include "driver/nvme_log_dump.h"

namespace quiven::detail {

LogDoc::LogDoc()
{
    error_ = bson_init(&doc_, nullptr, 0, vmem_heap, '.', 64, json_error_callback);
    if (!error_)
        error_ = doc_set_root(&doc_);
    if (!error_)
        error_ = doc_add_array(&doc_, 0, "entries", &entries_);
}

LogDoc::~LogDoc()
{
    bson_fini(&doc_);
}

bson_off LogDoc::addEntry()
{
    char name[24];
    snprintf(name, sizeof name, "%lld", static_cast<long long>(next_++));
    bson_off node = 0;
    int err = error_ ? error_ : doc_add_document(&doc_, entries_, name, &node);
    if (err && !error_)
        error_ = err;
    return err ? 0 : node;
}

void LogDoc::addInt(bson_off entry, const char* name, int64_t value)
{
    if (!error_ && entry)
        error_ = doc_add_int64(&doc_, entry, name, value);
}

void LogDoc::addText(bson_off entry, const char* name, const char* value)
{
    if (!error_ && entry)
        error_ = doc_add_string(&doc_, entry, name, value);
}

int LogDoc::encode(char* out, size_t* outsize)
{
    if (error_)
        return error_;
    // A null out forces a capacity of 0 whatever *outsize holds; on an error *outsize keeps its
    // old value.
    size_t needed = 0;
    int err = bson_to_json(&doc_, 0, nullptr, BSON_FORMAT_JSON, BSON_JSON_NUL, out, out ? *outsize : 0, &needed);
    if (!err)
        *outsize = needed;
    return err;
}

}  // namespace quiven::detail
