/*
 * Turns a finished Identify Namespace read into a list of LBA formats. The constructor allocates
 * the page; formatsDone takes the request context back, copies the format table out of the page,
 * passes the list to the caller's completion through CommandRoad::hop and frees the page.
 */
#include "device/FormatsData.h"

#include "device/CommandRoad.h"
#include "foundation/host/AppLog.h"

#include <cstring>
#include <fmt/format.h>

namespace quiven {

FormatsData::FormatsData(std::shared_ptr<DeviceClient> self, Completion completion)
    : formatsSelf(std::move(self)),
      formatsOutput(CommandRoad::allocateBuffer(NVME_IDENTIFY_SIZE, NVME_IDENTIFY_SIZE)),
      formatsCompletion(std::move(completion))
{
}

void formatsDone(void* context, uint32_t, uint16_t status)
{
    auto r = CommandRoad::takeBack(context, &FormatsData::formatsSelf, "formatsDone", true);
    FormatsData& data = *r.context;
    auto error = CommandRoad::statusError(status, StatusErrors::plain);
    std::vector<nvme_identify_lbaf> formats;
    if (error) {
        appLog().log(fmt::format("formatsDone: error 0x{:x}", status));
    } else {
        nvme_identify_ns identify;
        std::memcpy(&identify, data.formatsOutput, sizeof identify);
        if (identify.nlbaf >= NVME_LBAF_COUNT) {
            appLog().log("formatsDone: invalid nid.nlbaf");
            error = DriverError::deviceDNE;
        } else {
            // NLBAF is the index of the last format, not a count: a value of 3 copies entries 0
            // through 3, four in all.
            formats.assign(identify.lbaf, identify.lbaf + identify.nlbaf + 1);
        }
    }
    CommandRoad::hop(*r.driver, [r, formats = std::move(formats), error]() mutable {
        r.context->formatsCompletion(std::move(formats), CommandRoad::localized(error));
    });
    // The completion gets its own copy of the entries, so it doesn't depend on the page.
    CommandRoad::freeBuffer(data.formatsOutput);
    data.formatsOutput = nullptr;
}

}  // namespace quiven
