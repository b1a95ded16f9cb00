/*
 * Delivers the key backup the device wrote into the request's page. The constructor allocates that
 * page; keyBackupDone takes the context back, copies the page into a vector, passes it to the
 * completion through CommandRoad::hop, and wipes and frees the page.
 */
#include "device/KeyBackupData.h"

#include "device/CommandRoad.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>

namespace quiven {

KeyBackupData::KeyBackupData(std::shared_ptr<DeviceClient> self, Completion completion)
    : keySelf(std::move(self)),
      keyBuffer(CommandRoad::allocateBuffer(keyBufferSize, keyBufferSize)),
      keyCompletion(std::move(completion))
{
}

void keyBackupDone(void* context, uint32_t, uint16_t status)
{
    auto r = CommandRoad::takeBack(context, &KeyBackupData::keySelf, "keyBackupDone", true);
    KeyBackupData& data = *r.context;
    auto error = CommandRoad::statusError(status, StatusErrors::plain);
    // Stays empty on an error, so the caller gets either a backup or an error.
    std::optional<std::vector<uint8_t>> backup;
    if (error) {
        appLog().log(fmt::format("keyBackupRestoreDone: error 0x{:x}", status));
    } else {
        const auto* bytes = static_cast<const uint8_t*>(data.keyBuffer);
        // This copy must come before the wipe below, which would leave zeros to return.
        backup.emplace(bytes, bytes + KeyBackupData::keyBufferSize);
    }
    CommandRoad::hop(*r.driver, [r, backup = std::move(backup), error]() mutable {
        r.context->keyCompletion(std::move(backup), CommandRoad::localized(error));
    });
    CommandRoad::wipeAndFreeBuffer(data.keyBuffer, KeyBackupData::keyBufferSize);
    data.keyBuffer = nullptr;
}

}  // namespace quiven
