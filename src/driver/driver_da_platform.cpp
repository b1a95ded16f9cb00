// The pipeline's DiskArbitration calls over the platform's DiskArbitration. Registrations stay
// allocated until every callback already queued for them has run.
#include <vector>
#include <nlohmann/json.hpp>

#include "driver/driver_da.h"
#include "platform/diskarbitration/DiskArbitration.h"

namespace da = platform::diskarbitration;
namespace iok = platform::iokit;

struct driver_da_disk {
    da::DADiskRef disk;
};

namespace {

struct PeekReg {
    driver_da_peek_fn fn;
    void* ctx;
    // retire clears it before unregistering, so a callback that is already queued still finds the
    // registration but calls nothing.
    bool live = true;
};

// Serves one claim: claim allocates it and claimTrampoline deletes it after passing on the answer.
struct ClaimReg {
    driver_da_claim_fn fn;
    void* ctx;
};

}  // namespace

struct driver_da_session {
    da::DASessionRef session;
    // The last queue scheduled; retire frees registrations on it, behind the callbacks it may
    // still hold.
    std::optional<platform::dispatch::Queue> queue;
    std::vector<PeekReg*> peeks;
};

namespace {

void peekTrampoline(da::DADiskRef disk, void* context)
{
    auto* reg = static_cast<PeekReg*>(context);
    if (!reg->live)
        return;
    // The wrapper lives on this stack frame, so the disk pointer is dangling once fn has returned.
    driver_da_disk d{std::move(disk)};
    reg->fn(&d, reg->ctx);
}

void claimTrampoline(da::DADiskRef disk, da::DADissenterRef dissenter, void* context)
{
    auto* reg = static_cast<ClaimReg*>(context);
    driver_da_disk d{std::move(disk)};
    int32_t status = dissenter ? da::DADissenterGetStatus(dissenter) : 0;
    // To the callback 0 means the claim succeeded, so a dissenter that carries status 0 is
    // reported as a general error instead.
    if (dissenter && status == 0)
        status = da::kDAReturnError;
    reg->fn(&d, status, reg->ctx);
    delete reg;
}

// Unregisters and frees the registrations once the callbacks queued for them have run.
void retire(driver_da_session* s, std::vector<PeekReg*> regs)
{
    for (PeekReg* r : regs) {
        r->live = false;
        da::DAUnregisterCallback(s->session, reinterpret_cast<void*>(&peekTrampoline), r);
    }
    if (regs.empty())
        return;
    // Queued after the unregistration, so on a serial queue the deletes run behind the callbacks
    // already waiting. The block holds its own copy of the list, because regs ends with this call.
    if (s->queue)
        s->queue->async([regs] {
            for (PeekReg* r : regs)
                delete r;
        });
    // Without a queue nothing is ever delivered: the registrations are kept (a few bytes).
}

driver_da_session* sessionCreate()
{
    auto session = da::DASessionCreate(nullptr);
    if (!session)
        return nullptr;
    return new driver_da_session{std::move(session), std::nullopt, {}};
}

void sessionSchedule(driver_da_session* s, const platform::dispatch::Queue* q)
{
    // Null leaves the stored queue in place: callbacks may still wait there, and retire needs it
    // to free their registrations.
    if (q)
        s->queue = *q;
    da::DASessionSetDispatchQueue(s->session, q ? std::optional(*q) : std::nullopt);
}

void sessionRelease(driver_da_session* s)
{
    // Has to come before the delete, since retire still reads the session and its queue.
    retire(s, std::move(s->peeks));
    delete s;
}

void registerPeek(driver_da_session* s, const nlohmann::json& match, driver_da_peek_fn fn, void* ctx)
{
    auto* reg = new PeekReg{fn, ctx};
    s->peeks.push_back(reg);
    da::DARegisterDiskPeekCallback(s->session, &match, 0, peekTrampoline, reg);
}

void unregisterPeek(driver_da_session* s, driver_da_peek_fn fn, void* ctx)
{
    std::vector<PeekReg*> gone;
    // If the same fn and ctx were registered twice, both go. The matches are collected here
    // because erase_if drops them from the list.
    std::erase_if(s->peeks, [&](PeekReg* r) {
        bool same = r->fn == fn && r->ctx == ctx;
        if (same)
            gone.push_back(r);
        return same;
    });
    retire(s, std::move(gone));
}

iok::io_service_t copyMedia(driver_da_disk* d)
{
    return da::DADiskCopyIOMedia(d->disk);
}

bool copyDescription(driver_da_disk* d, nlohmann::json* out)
{
    auto desc = da::DADiskCopyDescription(d->disk);
    if (!desc)
        return false;
    *out = std::move(*desc);
    return true;
}

void claim(driver_da_disk* d, driver_da_claim_fn fn, void* ctx)
{
    da::DADiskClaim(d->disk, da::kDADiskClaimOptionDefault, nullptr, nullptr, claimTrampoline, new ClaimReg{fn, ctx});
}

}  // namespace

extern const driver_da_ops driver_da_platform = {sessionCreate, sessionSchedule, sessionRelease, registerPeek,
                                                 unregisterPeek, copyMedia,       copyDescription, claim};
