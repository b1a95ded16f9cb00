/*
 * Converts the outcome of a device operation. Both lists are required, even when empty. Each
 * failure is itself a list of texts, whose length and meaning are not checked here.
 */
#include "cloud/models/DeviceOperationResult.h"

namespace quiven::json {

Result<DeviceOperationResult> Coder<DeviceOperationResult>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    DeviceOperationResult result;
    QV_TRY(result.success, obj.required<std::vector<std::string>>("success"));
    QV_TRY(result.failure, obj.required<std::vector<std::vector<std::string>>>("failure"));
    return result;
}

Value Coder<DeviceOperationResult>::encode(const DeviceOperationResult& result)
{
    ObjectWriter w;
    w.set("success", result.success);
    w.set("failure", result.failure);
    return w.take();
}

}  // namespace quiven::json
