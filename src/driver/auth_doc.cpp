// Request documents: builders, their JSON text in a request buffer, and the password state of a
// namespace data structure.
#include "driver/auth.h"

#include <cerrno>
#include <cstring>

#include "driver/doc_json.h"
#include "driver/driver_op.h"
#include "driver/nvme_identify.h"
#include "driver/report.h"

// A caller that gets a nonzero result has nothing to release: when only the root step fails, the
// document is already closed here. After 0 it must end in auth_doc_fini or auth_doc_to_buf.
int auth_doc_init(bson* doc)
{
    int err = bson_init(doc, nullptr, 0, vmem_heap, '.', 10, json_error_callback);
    if (err)
        return err;
    err = doc_set_root(doc);
    if (err)
        bson_fini(doc);
    return err;
}

void auth_doc_fini(bson* doc)
{
    // Texts may be passwords: overwrite each before the document gives its blocks back.
    bson_iter it = bson_first(doc, 0);
    uint8_t type = 0;
    bson_off node = 0;
    while (bson_next(doc, &it, &type, nullptr, &node) != 0) {
        if (type != BSON_STRING)
            continue;
        uint32_t len = 0;
        const char* text = nullptr;
        // The stored length covers the terminator too. explicit_bzero is used because a plain
        // memset just before the memory is released may be optimised away. The cast is needed
        // since the library hands out its own storage as const.
        if (bson_get(doc, node, nullptr, nullptr, BSON_STRING, &len, &text) == 0 && text)
            explicit_bzero(const_cast<char*>(text), len);
    }
    // Must come last: the loop above writes into blocks that this call gives back.
    bson_fini(doc);
}

int auth_doc_add_text(bson* doc, bson_off parent, const char* key, const char* text)
{
    if (!text)
        text = "";
    // Counts the terminator: "abc" is stored with length 4, and a null text, replaced by "", with
    // length 1.
    uint32_t len = static_cast<uint32_t>(std::strlen(text) + 1);
    return bson_add(doc, parent, key, nullptr, BSON_STRING, &len, text);
}

int auth_doc_add_bool(bson* doc, bson_off parent, const char* key, bool flag)
{
    return bson_add(doc, parent, key, nullptr, BSON_BOOL, &flag);
}

int auth_doc_add_int64(bson* doc, bson_off parent, const char* key, int64_t value)
{
    return bson_add(doc, parent, key, nullptr, BSON_INT64, &value);
}

// The results are ORed, so a failed add does not stop the later ones and the sum tells only that
// something failed: 12 and 22 would combine to 30, which is neither code.
int auth_doc_password(bson* doc, const char* current, const char* next, bool is_device, const char* duplicate)
{
    int r = auth_doc_add_text(doc, 0, "current_password", current);
    r |= auth_doc_add_text(doc, 0, "new_password", next);
    r |= auth_doc_add_bool(doc, 0, "is_device", is_device);
    r |= auth_doc_add_text(doc, 0, "duplicate", duplicate);
    r |= auth_doc_add_int64(doc, 0, "one_time_code", 0);
    return r;
}

int auth_doc_container(bson* doc, const char* pwd, uint32_t pwd_state, const char* projid, const char* authkey)
{
    // The unsigned 32-bit state widens to 64 bits without a sign, so 0xFFFFFFFF is stored as
    // 4294967295 and not as -1.
    int r = auth_doc_add_int64(doc, 0, "password_state", pwd_state);
    r |= auth_doc_add_text(doc, 0, "password", pwd);
    // A null here drops the key altogether, whereas a null pwd still sends "password" as an empty
    // text.
    if (projid)
        r |= auth_doc_add_text(doc, 0, "projid", projid);
    if (authkey)
        r |= auth_doc_add_text(doc, 0, "authkey", authkey);
    r |= auth_doc_add_int64(doc, 0, "one_time_code", 0);
    return r;
}

int auth_doc_project(bson* doc, const char* projid, const char* authkey, bool is_device)
{
    int r = auth_doc_add_text(doc, 0, "projid", projid);
    r |= auth_doc_add_text(doc, 0, "authkey", authkey);
    r |= auth_doc_add_bool(doc, 0, "is_device", is_device);
    return r;
}

int auth_doc_redeem(bson* doc, const char* xbytes, const char* ybytes, const char* claim, const char* curve)
{
    int r = auth_doc_add_text(doc, 0, "curve", curve);
    r |= auth_doc_add_text(doc, 0, "claim", claim);
    r |= auth_doc_add_text(doc, 0, "xbytes", xbytes);
    r |= auth_doc_add_text(doc, 0, "ybytes", ybytes);
    return r;
}

int auth_doc_unlock(bson* doc, const char* xbytes, const char* ybytes, const char* uid, const char* projid,
                    const char* pass_sig)
{
    int r = auth_doc_add_text(doc, 0, "uid", uid);
    r |= auth_doc_add_text(doc, 0, "projid", projid);
    r |= auth_doc_add_text(doc, 0, "pass_sig", pass_sig);
    r |= auth_doc_add_text(doc, 0, "xbytes", xbytes);
    r |= auth_doc_add_text(doc, 0, "ybytes", ybytes);
    return r;
}

int auth_doc_provision(bson* doc, const char* xbytes, const char* ybytes, const char* kuuid, const char* org_id,
                       const char* curve)
{
    int r = auth_doc_add_text(doc, 0, "curve", curve);
    r |= auth_doc_add_text(doc, 0, "org_id", org_id);
    r |= auth_doc_add_text(doc, 0, "kuuid", kuuid);
    r |= auth_doc_add_text(doc, 0, "xbytes", xbytes);
    r |= auth_doc_add_text(doc, 0, "ybytes", ybytes);
    return r;
}

int auth_doc_password_state(bson* doc, uint32_t pwd_state)
{
    return auth_doc_add_int64(doc, 0, "password_state", pwd_state);
}

// Takes over the document in every case, so the caller must not use or release it afterwards. The
// offset must not exceed size, because the room left for the text is the unsigned difference of
// the two: size 4096 and offset 512 leave 3584 bytes.
int auth_doc_to_buf(bson* doc, int built, driver_buf* out, uint64_t size, uint64_t offset)
{
    *out = {nullptr, 0};
    // Starting from the builder's result lets callers chain init, builders and this call with one
    // check; a failed build skips both the allocation and the encoding.
    int err = built;
    if (!err && !driver_buf_alloc(out, size))
        err = ENOMEM;
    if (!err)
        err = doc_encode_json(doc, static_cast<char*>(out->uaddr) + offset, size - offset) ? EINVAL : 0;
    // Runs on success and failure alike, so passwords in the document are wiped even when no
    // request is sent.
    auth_doc_fini(doc);
    // Each kind of failure, a lack of memory included, is reported as the same EINVAL.
    if (err) {
        driver_buf_free(out);
        return errmsg_code(EINVAL, "request document could not be built");
    }
    return 0;
}

// nsdata must point to a whole nvme_identify_ns, since the parser is given all bytes from the
// vendor area to the end of that structure.
int64_t auth_password_state(const void* nsdata)
{
    bson doc;
    if (bson_init(&doc, nullptr, 0, vmem_heap, '.', 10, json_error_callback) != 0)
        return -1;
    const char* text = static_cast<const char*>(nsdata) + NVME_ID_NS_VENDOR;
    int64_t state = -1;
    if (json_to_bson(&doc, text, sizeof(nvme_identify_ns) - NVME_ID_NS_VENDOR) == 0)
        state = doc_get_int64(&doc, 0, "password_state");
    // Also reached when decoding failed, so texts taken in before the error are wiped as well.
    auth_doc_fini(&doc);
    return state;
}
