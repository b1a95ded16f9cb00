/*
 * Builds a document with bson_init, adds the quote character and name only once that succeeds, and
 * forwards the document's errors to json_errmsg.
 */
#include "labelengine/epd_doc.h"

#include "driver/report.h"

void doc_error_log(bson* doc, bson_off off, const char* name, int type, int error, const char* text)
{
    json_errmsg(doc, off, name, type, error, text);
}

int epd_doc_init(bson* doc, vmem* heap, const char* name)
{
    int rc = bson_init(doc, nullptr, 0, heap, '.', 10, doc_error_log);
    if (rc != 0)
        return rc;
    doc->b_quote = '\'';
    doc->b_private = reinterpret_cast<uintptr_t>(name);
    return 0;
}
