// FWDL and FWCM: chunks land at their dword offsets in the staging slot; the commit checks the
// whole staged file and activates it, at once or (as the scenario says) after a subsystem reset.
#include "sim/commands/AdminTable.h"
#include "platform/oslog/Immortal.h"
#include "sim/commands/FirmwareImage.h"

#include "platform/oslog/OSLog.h"

#include <cstring>

namespace sim {

namespace {

constexpr uint16_t kInvalidFirmwareSlot = nvme::status(1, 0x06);
constexpr uint16_t kInvalidFirmwareImage = nvme::status(1, 0x07);
constexpr uint16_t kActivateNeedsNssr = nvme::status(1, 0x10);
constexpr uint64_t kStagingLimit = 64ull << 20;

const platform::oslog::Log& log()
{
    static const platform::oslog::Immortal<platform::oslog::Log> l("com.quiven.sim", "device", "quiven-sim");
    return *l;
}

}  // namespace

CommandResult firmwareDownload(CommandContext& ctx)
{
    uint64_t bytes = (uint64_t{ctx.sqe.cdw10} + 1) * 4;
    uint64_t offset = uint64_t{ctx.sqe.cdw11} * 4;
    if (ctx.in.size() < bytes || offset + bytes > kStagingLimit)
        return {nvme::kInvalidField, 0};
    auto& staging = ctx.device.firmware.staging;
    if (staging.size() < offset + bytes)
        staging.resize(offset + bytes);
    std::memcpy(staging.data() + offset, ctx.in.data(), bytes);
    return {};
}

CommandResult firmwareCommit(CommandContext& ctx)
{
    uint32_t slot = ctx.sqe.cdw10 & 7, action = ctx.sqe.cdw10 >> 3 & 7;
    if (slot > 1 || action > 3)
        return {kInvalidFirmwareSlot, 0};
    Device& dev = ctx.device;
    // Chunks are whole dwords: a file whose size is not a multiple of 4 arrives with up to three
    // zero bytes of padding, which the header's length tells apart.
    std::vector<uint8_t> image = std::move(dev.firmware.staging);
    dev.firmware.staging.clear();
    if (image.size() >= sizeof(FirmwareHeader)) {
        FirmwareHeader h{};
        std::memcpy(&h, image.data(), sizeof h);
        uint64_t whole = sizeof h + h.length;
        if (whole <= image.size() && image.size() - whole < 4)
            image.resize(whole);
    }
    std::string why;
    auto id = checkFirmwareImage(image, dev.platform, &why);
    if (!id) {
        log().info("firmware commit refused: " + why);
        return {kInvalidFirmwareImage, 0};
    }
    dev.firmware.pending = PendingFirmware{id->version, id->fr};
    if (dev.firmware.needsNssr)
        return {kActivateNeedsNssr, 0};
    activatePendingFirmware(dev);
    ctx.changed = true;
    return {};
}

}  // namespace sim
