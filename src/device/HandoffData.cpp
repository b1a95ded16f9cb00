/*
 * Ends a handoff command: takes the request context back, logs a failure, then hops to the
 * driver's side, where the job is entered among the client's active handoffs and the caller is
 * told.
 */
#include "device/HandoffData.h"

#include "device/CommandRoad.h"
#include "driver/nvme_status.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>

namespace quiven {

void handoffOpDone(void* context, uint32_t cdw0, uint16_t status)
{
    auto r = CommandRoad::takeBack(context, &HandoffData::handoffSelf, "handoffOpDone", false);
    auto error = CommandRoad::statusError(status, StatusErrors::plain);
    if (error)
        appLog().log(fmt::format("handoffOpDone: handoff error: {}",
                                 nvme_status_strerror(nvme_status_sct(status), nvme_status_sc(status))));
    const uint32_t jobid = cdw0;
    CommandRoad::hop(*r.driver, [r, jobid, error] {
        auto& active = r.client->activeHandoffs();
        if (!error && !active.count(jobid)) {
            appLog().log(fmt::format("handoffOpDone: active handoff with jobid {}\n", static_cast<int32_t>(jobid)));
            // The entry is made before the completion runs, so a caller that looks the job up from
            // there finds it.
            active.emplace(jobid, r.context->handoffArgs);
        }
        r.context->handoffCompletion(jobid, CommandRoad::localized(error));
    });
}

}  // namespace quiven
