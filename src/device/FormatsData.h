// The request context of the LBA format read: one page for the Identify Namespace data.
#pragma once

#include "deviceapi/DriverError.h"
#include "deviceapi/LocalizedError.h"
#include "driver/nvme_identify.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quiven {

class DeviceClient;

class FormatsData {
public:
    using Completion = std::function<void(std::vector<nvme_identify_lbaf>, std::optional<LocalizedError>)>;

    // Makes formatsOutput: a zeroed, 4096-aligned page.
    FormatsData(std::shared_ptr<DeviceClient> self, Completion completion);
    static void reject(const Completion& completion, const DeviceClient&, DriverError error) { completion({}, error); }

    std::shared_ptr<DeviceClient> formatsSelf;
    void* formatsOutput = nullptr;
    Completion formatsCompletion;
};

// The completion function: formats 0 through NLBAF of the table, whole entries. The table has
// sixteen, so an NLBAF above 15 (255 says there are none) gives an empty list with deviceDNE.
void formatsDone(void* context, uint32_t cdw0, uint16_t status);

}  // namespace quiven
