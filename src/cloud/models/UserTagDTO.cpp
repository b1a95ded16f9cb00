/*
 * Converts one tag subscription to and from a JSON object; decode asks for each of its three keys
 * as required, so encode has to go on writing all three for its output to be readable again.
 */
#include "cloud/models/UserTagDTO.h"

namespace quiven::json {

Result<UserTagDTO> Coder<UserTagDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    UserTagDTO tag;
    QV_TRY(tag.subscribedTag, obj.required<std::string>("subscribed_tag"));
    QV_TRY(tag.prio, obj.required<std::string>("prio"));
    QV_TRY(tag.contactMethods, obj.required<std::vector<std::string>>("contact_methods"));
    return tag;
}

Value Coder<UserTagDTO>::encode(const UserTagDTO& tag)
{
    ObjectWriter w;
    w.set("subscribed_tag", tag.subscribedTag);
    w.set("prio", tag.prio);
    w.set("contact_methods", tag.contactMethods);
    return w.take();
}

}  // namespace quiven::json
