/*
 * Converts a device contact with two independent optional texts. An object with neither key is
 * still a valid contact, and it differs from having no contact at all.
 */
#include "cloud/models/DeviceContactInfo.h"

namespace quiven::json {

Result<DeviceContactInfo> Coder<DeviceContactInfo>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    DeviceContactInfo contact;
    QV_TRY(contact.email, obj.optional<std::string>("email"));
    QV_TRY(contact.displayNote, obj.optional<std::string>("display_note"));
    return contact;
}

Value Coder<DeviceContactInfo>::encode(const DeviceContactInfo& contact)
{
    ObjectWriter w;
    w.setOptional("email", contact.email);
    w.setOptional("display_note", contact.displayNote);
    return w.take();
}

}  // namespace quiven::json
