/*
 * Converts the two name parts independently, so a record may carry one, both or neither. A missing
 * part stays an empty optional, which differs from an empty text.
 */
#include "cloud/models/ContactNameDTO.h"

namespace quiven::json {

Result<ContactNameDTO> Coder<ContactNameDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    ContactNameDTO name;
    QV_TRY(name.firstName, obj.optional<std::string>("first_name"));
    QV_TRY(name.lastName, obj.optional<std::string>("last_name"));
    return name;
}

Value Coder<ContactNameDTO>::encode(const ContactNameDTO& name)
{
    ObjectWriter w;
    w.setOptional("first_name", name.firstName);
    w.setOptional("last_name", name.lastName);
    return w.take();
}

}  // namespace quiven::json
