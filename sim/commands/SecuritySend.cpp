// SECURITY SEND with the vendor protocol 0xF0. NSSF 0 provisions the organisation's P-256
// signing key: a device holds the key of one organisation, which a newer key of the same
// organisation replaces; another organisation needs an erase first.
#include "sim/commands/P256.h"
#include "sim/commands/RequestDocument.h"
#include "sim/commands/SecureCommands.h"

namespace sim {

namespace {

constexpr uint32_t kVendorProtocol = 0xF0;
constexpr uint8_t kNssfProvision = 0, kNssfRedeem = 1, kNssfUnlock = 2;

}  // namespace

CommandResult securitySend(CommandContext& ctx)
{
    // CDW10 holds the protocol in its top byte, the protocol-specific value in the middle 16 bits
    // and NSSF in the low byte: 0xF0000001 is protocol 0xF0, specific 0, NSSF 1, a redeem.
    uint32_t protocol = ctx.sqe.cdw10 >> 24, specific = ctx.sqe.cdw10 >> 8 & 0xFFFF;
    uint8_t nssf = ctx.sqe.cdw10 & 0xFF;
    if (protocol != kVendorProtocol || specific != 0)
        return refuse(nvme::kInvalidField, "security send", "unknown security protocol");
    if (ctx.sqe.cdw11 > ctx.in.size())
        return refuse(nvme::kInvalidField, "security send", "transfer length beyond the data");
    // The handlers read their document from ctx.in, so they get a copy of the context cut to the
    // transfer length. The changed flag has to be carried back by hand afterwards.
    CommandContext sub = ctx;
    sub.in = ctx.in.first(ctx.sqe.cdw11);
    CommandResult r;
    switch (nssf) {
    case kNssfProvision: r = provision(sub); break;
    case kNssfRedeem: r = projectRedeem(sub); break;
    case kNssfUnlock: r = projectUnlock(sub); break;
    default: return refuse(nvme::kInvalidField, "security send", "unknown sub-operation");
    }
    ctx.changed = sub.changed;
    return r;
}

CommandResult provision(CommandContext& ctx)
{
    auto doc = requestDocument(ctx.in);
    if (!doc)
        return refuse(nvme::kInvalidField, "provision", "no provision document");
    OrgKey key{documentText(*doc, "curve"), documentText(*doc, "org_id"), documentText(*doc, "kuuid"),
               documentText(*doc, "xbytes"), documentText(*doc, "ybytes")};
    if (key.curve != "P-256")
        return refuse(nvme::kInvalidField, "provision", "the curve is not P-256");
    if (key.orgId.empty())
        return refuse(nvme::kInvalidField, "provision", "no organisation id");
    // projectRedeem decodes these coordinates again to verify claims, so a key that is not a curve
    // point is refused before it is stored.
    auto x = base64urlDecode(key.x), y = base64urlDecode(key.y);
    if (!x || !y || !p256IsPoint(*x, *y))
        return refuse(nvme::kInvalidField, "provision", "the coordinates are not a P-256 point");
    DeviceSecurity& s = ctx.device.security;
    // A device without a key accepts any organisation; after that orgId must match exactly.
    if (s.org && s.org->orgId != key.orgId)
        return refuse(nvme::kOperationDenied, "provision", "the device belongs to another organisation");
    // Replaces the key alone. Projects and the passkeys already installed on them stay, while
    // later claims must be signed by the new key.
    s.org = key;
    ctx.changed = true;
    secureLog().info("provisioned for organisation " + key.orgId + " key " + key.kuuid);
    return {};
}

}  // namespace sim
