/*
 * Builds the telemetry log object on the first call and returns that same object afterwards.
 */
#include "telemetryevents/VorcastLog.h"

#include "platform/oslog/Immortal.h"

namespace quiven {

const platform::oslog::Log& vorcastLog()
{
    static const platform::oslog::Immortal<platform::oslog::Log> log(platform::oslog::mainBundleIdentifier(), "vorcast");
    return *log;
}

}  // namespace quiven
