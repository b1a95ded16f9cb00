// The Info value TeamIDPrefix that the build gives the three programs (QUIVEN_TEAM_ID_PREFIX, a
// compile definition of the test). A test that stands in for one of them in its own process,
// beside real ones, takes it too, so that all meet under the same app group, keychain access
// groups and agent service name. Before anything reads those names: they are kept once made.
#pragma once

#include "platform/bundle/Bundle.h"

namespace quiven::test {

inline void takeProgramsTeamIDPrefix()
{
    platform::bundle::BundleInfo bundle = platform::bundle::main();
    bundle.info["TeamIDPrefix"] = QUIVEN_TEAM_ID_PREFIX;
    platform::bundle::installMain(bundle);
}

}  // namespace quiven::test
