/*
 * Reads and writes six capacity figures that are independent of each other. A figure the service
 * leaves out stays empty instead of becoming 0, so "unknown" and "none" remain distinct. Nothing
 * checks the sums: `used` plus `free` may differ from `size`.
 */
#include "cloud/models/CapacityDTO.h"

namespace quiven::json {

Result<CapacityDTO> Coder<CapacityDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    CapacityDTO capacity;
    QV_TRY(capacity.size, obj.optional<int64_t>("size"));
    QV_TRY(capacity.used, obj.optional<int64_t>("used"));
    QV_TRY(capacity.free, obj.optional<int64_t>("free"));
    QV_TRY(capacity.data, obj.optional<int64_t>("data"));
    QV_TRY(capacity.parity, obj.optional<int64_t>("parity"));
    QV_TRY(capacity.other, obj.optional<int64_t>("other"));
    return capacity;
}

Value Coder<CapacityDTO>::encode(const CapacityDTO& capacity)
{
    ObjectWriter w;
    w.setOptional("size", capacity.size);
    w.setOptional("used", capacity.used);
    w.setOptional("free", capacity.free);
    w.setOptional("data", capacity.data);
    w.setOptional("parity", capacity.parity);
    w.setOptional("other", capacity.other);
    return w.take();
}

}  // namespace quiven::json
