#include "device/LogPageData.h"

#include "device/CommandRoad.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>

#include <algorithm>

namespace quiven {

LogPageData::LogPageData(ControllerLog log, std::shared_ptr<DeviceClient> self, size_t logSize, Completion completion)
    : log(std::move(log)),
      logSelf(std::move(self)),
      logOutput(CommandRoad::allocateBuffer(logSize, CommandRoad::pageSize())),
      logSize(logSize),
      logCompletion(std::move(completion))
{
}

void logPageDone(void* context, uint32_t length, uint16_t status)
{
    auto r = CommandRoad::takeBack(context, &LogPageData::logSelf, "logPageDone", true);
    LogPageData& data = *r.context;
    auto error = CommandRoad::statusError(status, StatusErrors::plain);
    std::optional<std::vector<uint8_t>> page;
    if (error) {
        appLog().log(fmt::format("logPageDone: lid 0x{:x} error 0x{:x}", data.log.lid, status));
    } else {
        auto bytes = data.log.pageBytes({static_cast<const uint8_t*>(data.logOutput), data.logSize});
        // A binary image has no end of its own in the buffer: it is as long as the device said.
        if (data.log.type == ControllerLogType::blob)
            bytes = bytes.first(std::min<size_t>(length, bytes.size()));
        page.emplace(bytes.begin(), bytes.end());
    }
    CommandRoad::freeBuffer(data.logOutput);
    data.logOutput = nullptr;
    // The read keeps its device client up to the caller's completion and no further: a refresh
    // that holds it without owning it sees it gone when nothing else holds it.
    auto driver = r.driver;
    CommandRoad::hop(*driver, [r = std::move(r), page = std::move(page), error]() mutable {
        r.client.reset();
        r.context->logCompletion(std::move(page), CommandRoad::localized(error));
    });
}

}  // namespace quiven
