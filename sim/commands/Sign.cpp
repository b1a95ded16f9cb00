// SIGN: the host sends a 32-byte SHA-256 digest at the start of the buffer; the device answers
// in the same buffer with its ECDSA P-256 signature of that digest, r || s, and zeros after it.
#include "sim/commands/AdminTable.h"

#include "driver/wire.h"

namespace sim {

CommandResult sign(CommandContext& ctx)
{
    if (ctx.in.size() < DRIVER_SIGN_DIGEST_SIZE || ctx.outCapacity < DRIVER_SIGNATURE_SIZE)
        return {nvme::kInvalidField, 0};
    auto sig = ctx.device.key.signDigest(ctx.in.first<DRIVER_SIGN_DIGEST_SIZE>());
    if (!sig)
        return {nvme::kInternalError, 0};
    ctx.out.assign(ctx.outCapacity, 0);
    std::copy(sig->begin(), sig->end(), ctx.out.begin());
    return {nvme::kSuccess, static_cast<uint32_t>(DRIVER_SIGNATURE_SIZE)};
}

}  // namespace sim
