// The end of the cloud's network threads in a test program whose application object is never
// destroyed (it is made on the heap, so that Qt's own statics outlive it). The product's programs
// destroy theirs, and its end stops every network thread; here nothing would, and a thread still
// at an exchange that a test started (an update check of the main window, say) ran on while the
// exit handlers freed QtNetwork's global state, and crashed the program after its last test had
// passed.
#pragma once

#include "cloud/core/HTTPSession.h"

#include <gtest/gtest.h>

namespace quiven::test {

// Stops every session's network once the last test has ended, before the process exits. Called
// where the program's application object is made; once is enough.
inline void endNetworkAfterTheTests()
{
    struct End : ::testing::Environment {
        void TearDown() override { HTTPSession::endAll(); }
    };
    static const bool added = [] {
        ::testing::AddGlobalTestEnvironment(new End);  // GoogleTest owns it
        return true;
    }();
    (void)added;
}

}  // namespace quiven::test
