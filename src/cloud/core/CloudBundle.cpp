/*
 * Looks the bundle up in the initialiser of a function-local static, so concurrent first callers
 * share one lookup. A failure aborts, so callers have no error to handle.
 */
#include "cloud/core/CloudBundle.h"

#include <cstdio>
#include <cstdlib>

#include "platform/bundle/Bundle.h"
#include "platform/oslog/Immortal.h"

namespace quiven {

const std::string& cloudBundlePath()
{
    static const platform::oslog::Immortal<std::string> path([] {
        auto found = platform::bundle::locateResourceBundle("QuivenCloud_QuivenCloud.bundle");
        if (!found) {
            std::fprintf(stderr, "unable to find bundle named QuivenCloud_QuivenCloud\n");
            std::abort();
        }
        return *found;
    }());
    return *path;
}

}  // namespace quiven
