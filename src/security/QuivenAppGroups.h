// TEMPORARY STUB until the app-group identifier lands on main; replaced by the real version.
#pragma once

#include "platform/bundle/Bundle.h"

#include <string>

namespace quiven {

struct QuivenAppGroups {
    static const std::string& common()
    {
        static const std::string group = platform::bundle::teamIDPrefix() + "group.com.quiven";
        return group;
    }
};

}  // namespace quiven
