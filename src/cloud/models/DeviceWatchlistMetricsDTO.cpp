/*
 * Converts the two watch-list counts between a JSON object and the struct, with the same keys in
 * both directions. Neither count is range-checked here, so a negative integer is kept as it came.
 */
#include "cloud/models/DeviceWatchlistMetricsDTO.h"

namespace quiven::json {

Result<DeviceWatchlistMetricsDTO> Coder<DeviceWatchlistMetricsDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    DeviceWatchlistMetricsDTO metrics;
    QV_TRY(metrics.watchers, obj.required<int64_t>("watchers"));
    QV_TRY(metrics.updaters, obj.required<int64_t>("updaters"));
    return metrics;
}

Value Coder<DeviceWatchlistMetricsDTO>::encode(const DeviceWatchlistMetricsDTO& metrics)
{
    ObjectWriter w;
    w.set("watchers", metrics.watchers);
    w.set("updaters", metrics.updaters);
    return w.take();
}

}  // namespace quiven::json
