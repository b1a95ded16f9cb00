#include "security/QuivenAppGroups.h"

#include "platform/bundle/Bundle.h"

namespace quiven {

const std::string& QuivenAppGroups::common()
{
    static const std::string identifier = platform::bundle::teamIDPrefix() + "group.com.quiven";
    return identifier;
}

}  // namespace quiven
