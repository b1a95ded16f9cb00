/*
 * Checks nested records field by field through a sub-schema, which notes each problem in the
 * body's own list, and returns the record as sent, unread keys included. An absent record or one
 * that is not an object gives null. Apart from consents(), a record with faulty fields is still
 * returned, so callers must ask the body's ok() before using it.
 */
#include "sim/cloud/Shapes.h"

namespace sim::cloud {

using nlohmann::json;

json consents(Schema& body, const char* key)
{
    auto s = body.object(key);
    if (!s)
        return nullptr;
    auto agreed = s->flag("services_agreement");
    auto optional = s->texts("optional_consents");
    bool known = true;
    // A missing or mistyped list counts as known here, since its read has noted that problem
    // already; an empty list is fine.
    for (const auto& c : optional.value_or(std::vector<std::string>{}))
        known = known && (c == "marketing_comms" || c == "device_telemetry");
    if (!known)
        s->reject("optional_consents", "value is not a known consent", "type_error.enum");
    return agreed && optional && known ? s->json() : json();
}

json contactName(Schema& body, const char* key, bool required)
{
    auto s = body.object(key, required);
    if (!s)
        return nullptr;
    s->text("first_name", false);
    s->text("last_name", false);
    return s->json();
}

json physicalAddress(Schema& body, const char* key)
{
    auto s = body.object(key, false);
    if (!s)
        return nullptr;
    for (const char* k : {"street_addr_1", "city", "province", "postal_code", "country"})
        s->text(k);
    s->text("street_addr_2", false);
    return s->json();
}

json deviceInfo(Schema& body, const char* key)
{
    auto s = body.object(key, false);
    if (!s)
        return nullptr;
    s->text("vendor");
    s->text("model");
    for (const char* k : {"sku", "serial_no", "device_name", "fw_version"})
        s->text(k, false);
    s->integer("device_type", false);
    // Problems inside capacity carry the full path, for example down to "capacity", "size".
    if (auto cap = s->object("capacity", false))
        for (const char* k : {"size", "used", "free", "data", "parity", "other"})
            cap->integer(k, false);
    return s->json();
}

}  // namespace sim::cloud
