/*
 * Completes a command that returns no data: it takes the request context back, turns the status
 * into an error and hops through the driver to report it.
 */
#include "device/AsyncData.h"

#include "device/CommandRoad.h"
#include "driver/nvme_status.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>

namespace quiven {

void asyncDone(void* context, uint32_t, uint16_t status)
{
    auto r = CommandRoad::takeBack(context, &AsyncData::asyncSelf, "asyncDone", false);
    auto error = CommandRoad::statusError(status, StatusErrors::password);
    if (error)
        appLog().log(fmt::format("async error: 0x{:x}: {}", status,
                                 nvme_status_strerror(nvme_status_sct(status), nvme_status_sc(status))));
    // Capturing by value keeps the lambda independent of this function's locals.
    CommandRoad::hop(*r.driver, [r, error] {
        r.context->asyncCompletion(CommandRoad::localized(error));
        r.driver->enqueueRefresh(r.client->deviceFGUID(), false, {});
    });
}

}  // namespace quiven
