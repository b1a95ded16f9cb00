/*
 * Turns the status that ended a hand-over job into the message for the user and decides whether
 * the hand-over may be forced.
 */
#include "handoff/HandoffError.h"

#include "driver/nvme_status.h"
#include "foundation/L10n.h"

#include <algorithm>

namespace quiven {

HandoffError::HandoffError(HandoffSessionMetadata metadata, uint8_t sct, uint8_t sc)
    : metadata(std::move(metadata)),
      sct(sct),
      sc(sc),
      supportedTypes{0},
      supportedCodes{{25, L10n::text("HANDOFF_ERROR_TIMEOUT", "handoff request timed out", "")},
                     {21, L10n::text("HANDOFF_ERROR_DENY", "handoff request was denied", "")},
                     {7, L10n::text("HANDOFF_ERROR_CANCEL", "handoff request was canceled", "")}},
      errorBody(L10n::text("HANDOFF_ERROR_BODY", "Failed to transfer container \u201C%@\u201D to \u201C%@\u201D: %@", ""))
{
}

std::string HandoffError::localizedDescription() const
{
    std::string reason;
    auto text = supportedCodes.find(sc);
    // Both codes must match: (0, 7) reads "handoff request was canceled", while (1, 7) takes the
    // driver's text although 7 is in the map.
    if (std::find(supportedTypes.begin(), supportedTypes.end(), sct) != supportedTypes.end() &&
        text != supportedCodes.end())
        reason = text->second;
    else
        reason = nvme_status_strerror(sct, sc);
    return L10n::format(errorBody, {metadata.containerName, metadata.dstHostname, reason});
}

bool HandoffError::isRetryable() const
{
    // The metadata's own currentHostId is compared, so the answer stays that of the host that
    // described the hand-over.
    return metadata.config.type == HandoffType::unshare && metadata.config.currentHostId == metadata.config.dstId &&
           !(sct == 0 && sc == 0);
}

}  // namespace quiven
