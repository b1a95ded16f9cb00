// SECURITY SEND NSSF 2: unlocks a project. "pass_sig" must be the ECDSA P-256 / SHA-256
// signature, raw r || s in base64url, of the 16 bytes of the project id (in the order the text
// writes them) by a passkey that a redeemed claim installed on the project. The project stays
// unlocked until it is deleted or the device erased.
#include "sim/commands/P256.h"
#include "sim/commands/RequestDocument.h"
#include "sim/commands/SecureCommands.h"

namespace sim {

CommandResult projectUnlock(CommandContext& ctx)
{
    auto doc = requestDocument(ctx.in);
    if (!doc || !doc->contains("pass_sig") || !doc->contains("projid"))
        return refuse(nvme::kInvalidField, "unlock", "no unlock document");
    Project* p = ctx.device.security.project(documentText(*doc, "projid"));
    if (!p)
        return refuse(nvme::kInvalidField, "unlock", "no such project");
    auto x = base64urlDecode(documentText(*doc, "xbytes")), y = base64urlDecode(documentText(*doc, "ybytes"));
    std::string uid = documentText(*doc, "uid");
    const Passkey* key = nullptr;
    for (const auto& k : p->passkeys)
        if (x && y && base64urlDecode(k.x) == x && base64urlDecode(k.y) == y && (k.uid.empty() || k.uid == uid))
            key = &k;
    if (!key)
        return refuse(nvme::kMissingKeyData, "unlock", "no redeemed passkey of the project matches");
    auto challenge = uuidBytes(p->projid);
    auto signature = base64urlDecode(documentText(*doc, "pass_sig"));
    if (!challenge || !signature || !p256Verify(*x, *y, *challenge, *signature))
        return refuse(nvme::kAccessDenied, "unlock", "the signature does not verify");
    ctx.device.lockedProjects.erase(p->projid);
    ctx.changed = true;
    secureLog().info("project unlocked: " + p->projid);
    return {};
}

}  // namespace sim
