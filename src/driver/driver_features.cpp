// SET FEATURES (stage 4) and the device's vendor settings: name, first power-on time, mode and
// the on/off features, all on namespace 0.
#include "driver/driver_feature.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "driver/driver_stages.h"
#include "driver/driver_time.h"
#include "driver/report.h"

namespace {

// Carries one request from driver_feature_cmd to setupFeature. data is the caller's memory, so it
// must stay valid until fillPage has copied it into the page.
struct driver_feature_args {
    uint32_t nsid;
    uint32_t feature;
    uint64_t value;
    driver_feature_data kind;
    const void* data;
    size_t size;
};

// The data page of the request into da_src_buf; EINVAL when the text does not fit.
int fillPage(driver_op* da, const driver_feature_args& a)
{
    uint64_t page = driver_page_size();
    const char* text = a.data ? static_cast<const char*>(a.data) : "";
    // size counts for DRIVER_FEATURE_BYTES only; the other kinds measure the text, and a null text
    // counts as empty.
    size_t len = a.kind == DRIVER_FEATURE_BYTES ? a.size : std::strlen(text);
    // Bytes may fill the page, but a text needs room for its terminator: with 4096-byte pages,
    // 4096 bytes pass, while a text may have at most 4095 characters. A text to be cut passes at
    // any length, as snprintf stops after 4095 characters and the terminator.
    if (a.kind == DRIVER_FEATURE_BYTES ? len > page : len >= page && a.kind != DRIVER_FEATURE_TEXT_CUT)
        return errmsg_code(EINVAL, "set feature 0x%02x: %zu bytes do not fit a page",
                           a.feature & DRIVER_FEATURE_ID_MASK, len);
    if (!driver_buf_alloc(&da->da_src_buf, page))
        return errmsg_code(ENOMEM, "set feature 0x%02x: out of memory", a.feature & DRIVER_FEATURE_ID_MASK);
    auto* p = static_cast<char*>(da->da_src_buf.uaddr);
    if (a.kind == DRIVER_FEATURE_BYTES)
        std::memcpy(p, a.data, len);
    else
        std::snprintf(p, page, "%s", text);
    // Works in place on the copy, so the length test above applied to the name as the caller gave
    // it.
    if (a.kind == DRIVER_FEATURE_NAME)
        driver_name_normalize(p);
    return 0;
}

int setupFeature(driver_op* da, void* arg)
{
    const auto& a = *static_cast<const driver_feature_args*>(arg);
    da->da_nsid = a.nsid;
    da->da_feature = a.feature;
    da->da_value = a.value;
    // Without data da_src_buf is left alone, and driver_set_feature takes an empty one as the sign
    // to send no buffer.
    return a.kind == DRIVER_FEATURE_NO_DATA ? 0 : fillPage(da, a);
}

void deviceFeature(uint32_t con, uint16_t cntlid, uint8_t fid, bool save, uint64_t value, driver_feature_data kind,
                   const void* data, size_t size, driver_cb cb, void* ctx)
{
    driver_feature_cmd(con, cntlid, 0, fid, save, value, kind, data, size, cb, ctx);
}

}  // namespace

void driver_feature_cmd(uint32_t con, uint16_t cntlid, uint32_t nsid, uint8_t fid, bool save, uint64_t value,
                        driver_feature_data kind, const void* data, size_t size, driver_cb cb, void* ctx)
{
    // The save bit travels in the same word as the id, so driver_set_feature can copy da_feature
    // into CDW10 unchanged.
    driver_feature_args a{nsid, fid | (save ? DRIVER_FEATURE_SAVE : 0u), value, kind, data, size};
    driver_cmd_start({0, con}, {0, cntlid}, driver_stage_mask({DRIVER_SET_FEATURE}), cb, ctx, setupFeature, &a);
}

// The feature and its value in CDW10 and CDW11; a feature that carries data sends the caller's buffer.
int driver_set_feature(driver_op* da)
{
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_SETF;
    req.dr_sqe.nsid = da->da_nsid;
    req.dr_sqe.cdw10 = da->da_feature;
    // CDW11 takes the low 32 bits; anything above them in da_value is dropped.
    req.dr_sqe.cdw11 = static_cast<uint32_t>(da->da_value);
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, da->da_src_buf.uaddr ? &da->da_src_buf : nullptr);
}

void driver_cmd_set_feature_c1(uint32_t con, uint16_t cntlid, const char* text, driver_cb cb, void* ctx)
{
    // CDW11 carries the page size, which is also the size of the buffer that goes with it. The
    // save bit is left out here, unlike for the device name.
    deviceFeature(con, cntlid, DRIVER_FID_C1, false, driver_page_size(), DRIVER_FEATURE_TEXT, text, 0, cb, ctx);
}

void driver_cmd_set_device_name(uint32_t con, uint16_t cntlid, const char* name, driver_cb cb, void* ctx)
{
    deviceFeature(con, cntlid, DRIVER_FID_DEVICE_NAME, true, driver_page_size(), DRIVER_FEATURE_TEXT, name, 0, cb, ctx);
}

void driver_cmd_set_1pod(uint32_t con, uint16_t cntlid, driver_cb cb, void* ctx)
{
    // Milliseconds cut to 48 bits, so bytes 6 and 7 of the eight sent are 0.
    uint64_t ms = static_cast<uint64_t>(driver_time_us() / 1000) & ((uint64_t{1} << 48) - 1);
    uint8_t bytes[8] = {};
    // Lowest byte first, whatever the host's byte order: 0x0123 ms becomes 23 01 followed by
    // zeros.
    for (size_t i = 0; i < DRIVER_TIME_BYTES; ++i)
        bytes[i] = static_cast<uint8_t>(ms >> (8 * i));
    // bytes is a local array, so fillPage has to copy it before driver_cmd_start returns.
    deviceFeature(con, cntlid, DRIVER_FID_FIRST_POWER_ON, true, 0, DRIVER_FEATURE_BYTES, bytes, sizeof bytes, cb, ctx);
}

void driver_cmd_set_mode(uint32_t con, uint16_t cntlid, uint32_t mode, driver_cb cb, void* ctx)
{
    deviceFeature(con, cntlid, DRIVER_FID_MODE, true, mode, DRIVER_FEATURE_NO_DATA, nullptr, 0, cb, ctx);
}

void driver_cmd_set_flag_feature(uint32_t con, uint16_t cntlid, uint8_t fid, bool flag, driver_cb cb, void* ctx)
{
    // The flag travels in CDW11 with no data page, and the save bit is set for each feature that
    // comes through here.
    deviceFeature(con, cntlid, fid, true, flag ? 1 : 0, DRIVER_FEATURE_NO_DATA, nullptr, 0, cb, ctx);
}

void driver_cmd_set_lost(uint32_t con, uint16_t cntlid, bool flag, driver_cb cb, void* ctx)
{
    driver_cmd_set_flag_feature(con, cntlid, DRIVER_FID_LOST, flag, cb, ctx);
}

void driver_cmd_set_mute(uint32_t con, uint16_t cntlid, bool flag, driver_cb cb, void* ctx)
{
    driver_cmd_set_flag_feature(con, cntlid, DRIVER_FID_MUTE, flag, cb, ctx);
}

void driver_cmd_set_battery(uint32_t con, uint16_t cntlid, bool flag, driver_cb cb, void* ctx)
{
    driver_cmd_set_flag_feature(con, cntlid, DRIVER_FID_BATTERY, flag, cb, ctx);
}

void driver_cmd_set_activity(uint32_t con, uint16_t cntlid, bool flag, driver_cb cb, void* ctx)
{
    driver_cmd_set_flag_feature(con, cntlid, DRIVER_FID_ACTIVITY, flag, cb, ctx);
}

void driver_cmd_set_sidelight(uint32_t con, uint16_t cntlid, bool flag, driver_cb cb, void* ctx)
{
    driver_cmd_set_flag_feature(con, cntlid, DRIVER_FID_SIDELIGHT, flag, cb, ctx);
}
