// Text and document views of the device's log records: the NVMe error log, the I/O trace, the
// device message log, the flash fault table, rows of 16-bit values, the SMART/health page, one
// command with its completion, and a container table entry. Every walker reads only the size
// bytes it is given; a record cut short by the end of the buffer stops it with EBADMSG.
#pragma once

#include "driver/temperature.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver/nvme_log_records.h"
#include "maker/norb/norb.h"

// Error log table on stream. Returns 0, or EBADMSG after "truncated err\n" on standard error.
int nvme_error_log_dump(FILE* stream, const void* entries, size_t size);
// I/O trace table on stream. Returns 0, or EBADMSG after "truncated err\n" on standard error.
int nvme_trace_dump(FILE* stream, const void* records, size_t size);
// Device message log table on stream (local time). Returns 0, or EBADMSG after "truncated hdr\n"
// or "truncated msg\n" on standard error.
int device_log_dump(FILE* stream, const void* entries, size_t size);

// The trace / message log as a JSON document {"entries": [...]} into out (cut at *outsize, always
// NUL-terminated when *outsize is nonzero); *outsize receives the size the whole text needs with
// its NUL. Call with out null and *outsize 0 to learn the size. Returns 0, EBADMSG for a record
// cut short (silently), or the document library's error.
int nvme_trace_to_doc(const void* records, size_t size, char* out, size_t* outsize);
int device_log_to_doc(const void* entries, size_t size, char* out, size_t* outsize);

// Writes JSON text of length bytes as a formatted document, or the bytes unchanged when they are
// not one JSON object. Returns 0, or nonzero when the stream fails.
int json_write_stream(FILE* stream, const char* text, size_t length);

// Each whole 32-byte row as sixteen ",%u" values and a line end; a partial last row is ignored.
// Returns 0.
int u16_rows_dump(FILE* stream, const void* values, size_t size);

// Flash fault table on stream. Returns 0, or EBADMSG after "truncated pa64\n" on standard error.
int pa_fault_dump(FILE* stream, const void* entries, size_t size);

// SMART/health values on standard output. Returns 0, or EBADMSG after "truncated SMART data\n" on
// standard error when size is below the page's 512 bytes.
int nvme_smart_dump(const void* ignored, const void* page, size_t size);

// One command with its completion on standard output. Nothing for a null record.
void nvme_cmd_dump(const nvme_cmd_record* cmd);

// A container table entry on standard output. Returns 0, or EBADMSG after "truncated nt entry\n"
// on standard error when size is below the entry's size.
int nt_dump(const void* entry, size_t size);

// Document helpers; each returns bson_add's result.
int doc_add_array(bson* doc, bson_off parent, const char* name, bson_off* node);
int doc_add_document(bson* doc, bson_off parent, const char* name, bson_off* node);
int doc_add_int64(bson* doc, bson_off parent, const char* name, int64_t value);
int doc_add_string(bson* doc, bson_off parent, const char* name, const char* value);
