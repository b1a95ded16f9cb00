// The telemetry package's own log object: subsystem the program's bundle identifier
// ("com.quiven" without one), category "vorcast". The XPC link, the event store and the event queue write
// every line here at the default level.
#pragma once

#include "platform/oslog/OSLog.h"

namespace quiven {

const platform::oslog::Log& vorcastLog();

}  // namespace quiven
