#include "logcapture/LogCapturer.h"

#include <fmt/format.h>

namespace quiven {

std::string LogCapturer::correlationID(const std::string& fguid, std::optional<VorcastReason> reason,
                                       std::optional<VorcastTrigger> trigger, std::chrono::system_clock::time_point now)
{
    // Whole seconds toward zero, as the cloud reads them; before 1970 there is nothing to round.
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    std::string id = fmt::format("{}_{}", fguid, seconds);
    if (reason) {
        id += fmt::format("_{}", rawValue(*reason));
        if (trigger)
            id += fmt::format("_{}", rawValue(*trigger));
    }
    return id;
}

}  // namespace quiven
