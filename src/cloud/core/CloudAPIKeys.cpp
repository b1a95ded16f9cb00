/*
 * Decodes a key set from JSON; one key that does not decode fails the whole set.
 */
#include "cloud/core/CloudAPIKeys.h"

namespace quiven::json {

Result<CloudAPIKeys> Coder<CloudAPIKeys>::decode(const Node& node)
{
    QV_TRY(auto object, ObjectReader::from(node));
    CloudAPIKeys out;
    QV_TRY(out.keys, object.required<std::vector<CloudAPIPublicKey>>("keys"));
    return out;
}

}  // namespace quiven::json
