// The renderer's documents: the document library's records as the renderer keeps them (separator
// ".", single quotes allowed in JSON text, the document's name in b_private), with errors logged
// through the driver library.
#pragma once

#include "maker/memvo/vmem.h"
#include "maker/norb/norb.h"

// Document error callback of the renderer's documents: logs the error with the document's name
// (json_errmsg of the driver library).
void doc_error_log(bson* doc, bson_off off, const char* name, int type, int error, const char* text);

// An empty document on heap named name (kept by pointer, so it must outlive the document), with
// separator ".", single-quoted JSON texts and doc_error_log. Returns bson_init's result.
int epd_doc_init(bson* doc, vmem* heap, const char* name);
