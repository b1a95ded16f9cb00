/*
 * Carries an id and its token between a JSON object and the struct, both members required. The
 * token passes through as plain text, without its signature or claims being examined here.
 */
#include "cloud/models/KelvoraDTO.h"

namespace quiven::json {

Result<KelvoraDTO> Coder<KelvoraDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    KelvoraDTO kelvora;
    QV_TRY(kelvora.id, obj.required<std::string>("kv_id"));
    QV_TRY(kelvora.kelvora, obj.required<std::string>("kelvora"));
    return kelvora;
}

Value Coder<KelvoraDTO>::encode(const KelvoraDTO& kelvora)
{
    ObjectWriter w;
    w.set("kv_id", kelvora.id);
    w.set("kelvora", kelvora.kelvora);
    return w.take();
}

}  // namespace quiven::json
