#include "cloud/core/CloudLog.h"

namespace quiven {

const platform::oslog::Log& cloudDefaultLog()
{
    static const platform::oslog::Log log(platform::oslog::mainBundleIdentifier(), "default");
    return log;
}

}  // namespace quiven
