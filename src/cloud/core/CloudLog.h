// The cloud package's two log objects, created on first use and kept for the whole process,
// both under the main bundle's identifier ("com.quiven" without one):
// - cloudLog(), category "cloud": every cloud client writes here. It is the app foundation's
//   own "cloud" log object, shared rather than made twice.
// - cloudDefaultLog(), category "default": the sign-in client's token refresh writes here.
#pragma once

#include "foundation/host/AppLog.h"
#include "platform/oslog/OSLog.h"

namespace quiven {

const platform::oslog::Log& cloudDefaultLog();

}  // namespace quiven
