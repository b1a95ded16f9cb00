/*
 * Joins the team ID prefix and the group name once; later calls return the same string.
 */
#include "security/QuivenAppGroups.h"

#include "platform/bundle/Bundle.h"
#include "platform/oslog/Immortal.h"

namespace quiven {

const std::string& QuivenAppGroups::common()
{
    static const platform::oslog::Immortal<std::string> identifier(platform::bundle::teamIDPrefix() + "group.com.quiven");
    return *identifier;
}

}  // namespace quiven
