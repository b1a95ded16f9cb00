/*
 * Keeps each log in a function-local static, so the bundle identifier is read when that log is
 * first asked for, not at program start.
 */
#include "foundation/host/AppLog.h"

#include "platform/bundle/Bundle.h"
#include "platform/oslog/Immortal.h"

namespace quiven {

namespace {
std::string subsystem()
{
    std::string id = platform::bundle::main().identifier;
    return id.empty() ? "com.quiven" : id;
}
}  // namespace

const platform::oslog::Log& appLog()
{
    static const platform::oslog::Immortal<platform::oslog::Log> log(subsystem(), "default");
    return *log;
}

const platform::oslog::Log& cloudLog()
{
    static const platform::oslog::Immortal<platform::oslog::Log> log(subsystem(), "cloud");
    return *log;
}

// Goes through the accessor, so a copy may be the log's first use.
platform::oslog::Log copyAppLog() { return appLog(); }
platform::oslog::Log copyCloudLog() { return cloudLog(); }

}  // namespace quiven
