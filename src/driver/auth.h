// Documents the device reads from the data of a request (passwords, container creation,
// projects, provisioning), and the "sa" records: keyed bit sets with a payload in a tree.
// Every builder adds its keys in the device's order and returns the OR of the document
// library's results (0 = success).
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/DriverInterface.h"
#include "maker/arbel/tree.h"
#include "maker/norb/norb.h"

// Initialises a document for a request (library heap, "." paths, the standard error callback)
// with an empty root. Returns 0 or the document library's error.
int auth_doc_init(bson* doc);
// Overwrites every text the document holds, then releases it.
void auth_doc_fini(bson* doc);

// One key each; parent 0 is the root. Text is stored with its terminator; null is the empty text.
int auth_doc_add_text(bson* doc, bson_off parent, const char* key, const char* text);
int auth_doc_add_bool(bson* doc, bson_off parent, const char* key, bool flag);
int auth_doc_add_int64(bson* doc, bson_off parent, const char* key, int64_t value);

// "current_password", "new_password", "is_device", "duplicate", "one_time_code" (always 0);
// absent texts are sent empty.
int auth_doc_password(bson* doc, const char* current, const char* next, bool is_device, const char* duplicate);
// "password_state", "password", "projid" (left out when absent), "authkey" (left out when
// absent), "one_time_code"; the caller adds "name" and "type" first.
int auth_doc_container(bson* doc, const char* pwd, uint32_t pwd_state, const char* projid, const char* authkey);
int auth_doc_project(bson* doc, const char* projid, const char* authkey, bool is_device);
int auth_doc_redeem(bson* doc, const char* xbytes, const char* ybytes, const char* claim, const char* curve);
int auth_doc_unlock(bson* doc, const char* xbytes, const char* ybytes, const char* uid, const char* projid,
                    const char* pass_sig);
int auth_doc_provision(bson* doc, const char* xbytes, const char* ybytes, const char* kuuid, const char* org_id,
                       const char* curve);
int auth_doc_password_state(bson* doc, uint32_t pwd_state);

// Encodes the document as JSON text into a new zero-filled buffer of size bytes, the text at
// offset and zero bytes after it to the end, and releases the document. Returns 0, or EINVAL
// after a message when a builder failed (built is nonzero), memory is short or the text does
// not fit; the buffer is then left empty.
int auth_doc_to_buf(bson* doc, int built, driver_buf* out, uint64_t size, uint64_t offset = 0);

// The "password_state" of a namespace data structure's JSON text (its vendor area), or -1 when
// the text does not decode or lacks the key.
int64_t auth_password_state(const void* nsdata);

// ---- "sa" records
struct auth_sa {
    tree_node sa_node;
    uint8_t sa_key[16];
    uint32_t sa_bits;
    uint64_t* sa_map;
    uint64_t sa_size;
    uint8_t* sa_data;
};

void auth_sa_tree_init(tree* t);
// Frees every record.
void auth_sa_tree_fini(tree* t);
// Sets bit index of the key's record, creating it with bits bits and a zero payload of size
// bytes when absent; a payload, when given, replaces the record's (its size must be the
// record's, else the program stops).
void auth_sa_add(tree* t, const uint8_t* key, uint16_t index, uint32_t bits, const void* payload, uint64_t size);
// Clears the bit; a record left without set bits is removed and freed.
void auth_sa_clear(tree* t, const uint8_t* key, uint16_t index);
// 1 when the record exists and the bit is set, else 0.
int auth_sa_test(tree* t, const uint8_t* key, uint16_t index);
// Copies the payload. Returns 0, or -1 when the record is absent or dst is null or too small.
int auth_sa_get(tree* t, const uint8_t* key, void* dst, uint64_t size);
void auth_sa_remove(tree* t, const uint8_t* key);
