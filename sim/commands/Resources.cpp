// RM_WRITE (0xF1) and RM_READ (0xF2): the portable model's label resources. CDW10 the resource
// type, CDW11 its id, CDW12 the buffer's length. Type 1 holds the label grids (ids 0-3), type 2
// the label declaration (id 0). The device keeps what was written without its trailing zeros
// (the host always sends a whole zero-filled buffer) and answers a read with those bytes, their
// count in dword 0; a resource never written is an invalid field. The desktop model has no label:
// invalid opcode, as for LABEL.
#include "sim/commands/AdminTable.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint32_t kGridType = 1, kDeclarationType = 2;
constexpr uint32_t kGrids = 4;

bool knownResource(uint32_t type, uint32_t id)
{
    return (type == kGridType && id < kGrids) || (type == kDeclarationType && id == 0);
}

}  // namespace

CommandResult resourceWrite(CommandContext& ctx)
{
    if (ctx.device.platform != "quiven-tessuk")
        return {nvme::kInvalidOpcode, 0};
    const uint32_t type = ctx.sqe.cdw10, id = ctx.sqe.cdw11, length = ctx.sqe.cdw12;
    if (!knownResource(type, id) || length > ctx.in.size())
        return {nvme::kInvalidField, 0};
    auto bytes = ctx.in.first(length);
    auto end = std::find_if(bytes.rbegin(), bytes.rend(), [](uint8_t b) { return b != 0; }).base();
    ctx.device.maintenance.resources[{type, id}] = std::vector<uint8_t>(bytes.begin(), end);
    ctx.changed = true;
    return {};
}

CommandResult resourceRead(CommandContext& ctx)
{
    if (ctx.device.platform != "quiven-tessuk")
        return {nvme::kInvalidOpcode, 0};
    const uint32_t type = ctx.sqe.cdw10, id = ctx.sqe.cdw11, length = ctx.sqe.cdw12;
    if (!knownResource(type, id) || length > ctx.outCapacity)
        return {nvme::kInvalidField, 0};
    const auto& resources = ctx.device.maintenance.resources;
    auto it = resources.find({type, id});
    // A resource never written is not there to read, which differs from one written empty (all
    // zeros), answered with no bytes: the host tells "no declarations" from "empty ones".
    if (it == resources.end())
        return {nvme::kInvalidField, 0};
    if (it->second.size() > length)
        return {nvme::kInvalidField, 0};  // the host's buffer cannot take it
    ctx.out = it->second;
    return {nvme::kSuccess, static_cast<uint32_t>(it->second.size())};
}

}  // namespace sim
