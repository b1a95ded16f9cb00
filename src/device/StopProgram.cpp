#include "device/StopProgram.h"

#include "foundation/host/AppLog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quiven {

void stopProgram(std::string_view message)
{
    appLog().fault(message);
    // Also on stderr, which a crash report keeps.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

}  // namespace quiven
