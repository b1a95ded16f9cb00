// The cloud package's resource bundle: its strings table and its environment table.
#pragma once

#include <string>

namespace quiven {

// The folder of "QuivenCloud_QuivenCloud.bundle", looked up once: in the main bundle's resource
// folder, then beside the program. Without it the installation is broken and the program stops
// with "unable to find bundle named QuivenCloud_QuivenCloud".
const std::string& cloudBundlePath();

}  // namespace quiven
