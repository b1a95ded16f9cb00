// Container settings: name, mount path, status record, write protection and weak binding, each
// one SET FEATURES request on the container's namespace.
#include "driver/driver_feature.h"

void driver_cmd_set_container_name(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* name, driver_cb cb,
                                   void* ctx)
{
    // The text goes without a length (0), as the path does; only the status record, sent as raw
    // bytes, states its size.
    driver_feature_cmd(con, cntlid, nsid, DRIVER_FID_CONTAINER_NAME, true, driver_page_size(), DRIVER_FEATURE_NAME,
                       name, 0, cb, ctx);
}

void driver_cmd_set_container_path(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* path, driver_cb cb,
                                   void* ctx)
{
    // Uses a different text kind from the name, DRIVER_FEATURE_TEXT_CUT, and passes false where
    // the name passes true.
    driver_feature_cmd(con, cntlid, nsid, DRIVER_FID_CONTAINER_PATH, false, driver_page_size(), DRIVER_FEATURE_TEXT_CUT,
                       path, 0, cb, ctx);
}

void driver_cmd_set_container_stat(uint32_t con, uint16_t cntlid, uint32_t nsid, const void* stat, driver_cb cb,
                                   void* ctx)
{
    // A null stat writes a record of zeros. Static storage keeps them valid after this function
    // returns, however late they are read.
    static const uint8_t zero[DRIVER_CONTAINER_STAT_SIZE] = {};
    driver_feature_cmd(con, cntlid, nsid, DRIVER_FID_CONTAINER_STAT, false, driver_page_size(), DRIVER_FEATURE_BYTES,
                       stat ? stat : zero, DRIVER_CONTAINER_STAT_SIZE, cb, ctx);
}

void driver_cmd_set_container_write_protection(uint32_t con, uint16_t cntlid, uint32_t nsid, bool flag,
                                               driver_cb cb, void* ctx)
{
    // The setting carries no buffer: the flag itself travels as 1 or 0 in the argument where the
    // text settings pass the page size.
    driver_feature_cmd(con, cntlid, nsid, DRIVER_FID_WRITE_PROTECTION, true, flag ? 1 : 0, DRIVER_FEATURE_NO_DATA,
                       nullptr, 0, cb, ctx);
}

void driver_cmd_set_container_weak_binding(uint32_t con, uint16_t cntlid, uint32_t nsid, bool flag, driver_cb cb,
                                           void* ctx)
{
    // Encoded like write protection, with the flag as the value and no data; only the feature id
    // differs.
    driver_feature_cmd(con, cntlid, nsid, DRIVER_FID_WEAK_BINDING, true, flag ? 1 : 0, DRIVER_FEATURE_NO_DATA, nullptr,
                       0, cb, ctx);
}
