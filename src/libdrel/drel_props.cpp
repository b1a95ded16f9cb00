// The controller properties the library reads and writes: CAP and CC.
#include <cerrno>

#include "libdrel/drel_internal.h"

namespace {

// The type lands in the low byte of nsid, where drel_sqe_fctype looks for it. Dword 10 stays zero,
// which means a 4-byte property.
drel_sqe propertyCommand(uint8_t type, uint32_t offset)
{
    drel_sqe sqe{};
    sqe.opcode = DREL_OPC_FABRICS;
    sqe.nsid = type;
    sqe.cdw11 = offset;
    return sqe;
}

}  // namespace

int drel_getp_cap(drel_handle* handle, uint64_t* value)
{
    drel_sqe sqe = propertyCommand(DREL_FCTYPE_PROPERTY_GET, DREL_PROP_CAP);
    sqe.cdw10 = 1;  // 8-byte property
    drel_cqe cqe{};
    // No buffer is needed: the value comes back in the completion's first two dwords, low half
    // first.
    if (drel_exec(handle, &sqe, &cqe, nullptr, 0) != 0)
        return drel_error(EIO, "failed to get reg %%%zu", size_t{DREL_PROP_CAP});
    *value = (uint64_t(cqe.ioe_dw1) << 32) | cqe.ioe_dw0;
    return 0;
}

// On failure the value is left untouched, so callers choose their own fallback.
int drel_getp_cc(drel_handle* handle, uint32_t* value)
{
    drel_sqe sqe = propertyCommand(DREL_FCTYPE_PROPERTY_GET, DREL_PROP_CC);
    drel_cqe cqe{};
    if (drel_exec(handle, &sqe, &cqe, nullptr, 0) != 0)
        return drel_error(EIO, "failed to get reg %%%zu", size_t{DREL_PROP_CC});
    *value = cqe.ioe_dw0;
    return 0;
}

uint32_t drel_getp_32(drel_handle* handle)
{
    uint32_t value = 0;
    return drel_getp_cc(handle, &value) == 0 ? value : ~uint32_t{0};
}

int drel_setp_32(drel_handle* handle, uint32_t value)
{
    drel_sqe sqe = propertyCommand(DREL_FCTYPE_PROPERTY_SET, DREL_PROP_CC);
    sqe.cdw12 = value;
    sqe.cdw13 = 0;
    // Disabling does not wait for a completion, so 0 here means only that the capsule was written
    // and flushed. drel_shut can therefore go on to close the file.
    if (!(value & DREL_CC_EN))
        return drel_send(handle, &sqe, nullptr, 0);
    drel_cqe cqe{};
    if (drel_exec(handle, &sqe, &cqe, nullptr, 0) != 0)
        return drel_error(EIO, "failed to set reg %%%zx", size_t{DREL_PROP_CC});
    return 0;
}
