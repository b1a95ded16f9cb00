/*
 * Decodes the two texts that describe a receptacle and answers questions about them by substring
 * search, so words around the searched part do not matter.
 */
#include "faults/thunderbolt/ReceptacleTag.h"

namespace quiven {

// "Up to 40 Gb/s" matches, while "Up to 20 Gb/s" does not.
bool ReceptacleTag::isFullSpeed() const { return currentSpeedKey.find("40 Gb/s") != std::string::npos; }

bool ReceptacleTag::isEmpty() const { return receptacleStatusKey.find("no_devices") != std::string::npos; }

}  // namespace quiven

namespace quiven::json {

Result<ReceptacleTag> Coder<ReceptacleTag>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    ReceptacleTag tag;
    QV_TRY(tag.currentSpeedKey, obj.required<std::string>("current_speed_key"));
    QV_TRY(tag.receptacleStatusKey, obj.required<std::string>("receptacle_status_key"));
    return tag;
}

}  // namespace quiven::json
