// Takes what names this machine and its user out of a crash event before it leaves the machine:
// the home folder becomes "~", the user's login name "<user>", the host's name "<host>", and the
// log lines attached to the event are dropped.
#pragma once

#include "platform/crash/CrashEvent.h"

#include <string>

namespace quiven {

struct CrashEventScrubber {
    std::string home;
    std::string user;
    std::string host;

    // The running user's home folder ($HOME, else the account's), login name and host name.
    static CrashEventScrubber current();

    platform::crash::CrashEvent scrub(platform::crash::CrashEvent event) const;
    std::string scrub(std::string text) const;
};

}  // namespace quiven
