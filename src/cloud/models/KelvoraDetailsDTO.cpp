/*
 * Maps the description of an issued Kelvora to and from a JSON object, reading and writing the
 * same seven keys. It only carries the values: whether the Kelvora is still usable is left to the
 * caller.
 */
#include "cloud/models/KelvoraDetailsDTO.h"

namespace quiven::json {

Result<KelvoraDetailsDTO> Coder<KelvoraDetailsDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    KelvoraDetailsDTO details;
    QV_TRY(details.id, obj.required<std::string>("kv_id"));
    QV_TRY(details.orgId, obj.required<std::string>("org_id"));
    QV_TRY(details.name, obj.required<std::string>("kv_name"));
    QV_TRY(details.uid, obj.required<std::string>("uid"));
    // The two times are not compared with each other or with the clock, so issued 1000 with
    // expires 500 still decodes.
    QV_TRY(details.issued, obj.required<int64_t>("issued"));
    QV_TRY(details.expires, obj.required<int64_t>("expires"));
    QV_TRY(details.revoked, obj.required<bool>("revoked"));
    return details;
}

Value Coder<KelvoraDetailsDTO>::encode(const KelvoraDetailsDTO& details)
{
    ObjectWriter w;
    w.set("kv_id", details.id);
    w.set("org_id", details.orgId);
    w.set("kv_name", details.name);
    w.set("uid", details.uid);
    w.set("issued", details.issued);
    w.set("expires", details.expires);
    w.set("revoked", details.revoked);
    return w.take();
}

}  // namespace quiven::json
