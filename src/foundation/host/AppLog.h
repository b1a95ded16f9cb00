// The application's plain system-log objects for format-string lines, apart from the category
// logger: `appLog` (category "default") and `cloudLog` (category "cloud"), both under the main
// bundle's identifier, or "com.quiven" when the program has none. Each is made once, on first
// use from any thread, and shared for the life of the process.
#pragma once

#include "platform/oslog/OSLog.h"

namespace quiven {

const platform::oslog::Log& appLog();
const platform::oslog::Log& cloudLog();

// Copies for callers that keep their own reference.
platform::oslog::Log copyAppLog();
platform::oslog::Log copyCloudLog();

}  // namespace quiven
