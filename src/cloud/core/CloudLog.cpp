/*
 * Makes the default-category log object on the first call and returns that same one afterwards.
 */
#include "cloud/core/CloudLog.h"

#include "platform/oslog/Immortal.h"

namespace quiven {

const platform::oslog::Log& cloudDefaultLog()
{
    static const platform::oslog::Immortal<platform::oslog::Log> log(platform::oslog::mainBundleIdentifier(), "default");
    return *log;
}

}  // namespace quiven
