// IDENTIFY: controller (CNS 1), namespace (CNS 0), active namespace list (CNS 2) and the
// controllers attached to a namespace (CNS 0x12).
#include "sim/commands/AdminTable.h"
#include "sim/logpages/BinaryPages.h"
#include "sim/model/Guid.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

namespace sim {

namespace {

constexpr uint8_t kCnsNamespace = 0x00, kCnsController = 0x01, kCnsActiveList = 0x02, kCnsCtrlList = 0x12;
constexpr uint32_t kAllNamespaces = 0xFFFFFFFF;

void fillText(char* field, size_t size, const std::string& text)
{
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

template <class T>
void emit(CommandContext& ctx, const T& value)
{
    auto p = reinterpret_cast<const uint8_t*>(&value);
    size_t n = std::min<uint64_t>(sizeof(T), ctx.outCapacity);
    ctx.out.assign(p, p + n);
}

void putGuid(uint8_t* dst, const std::string& text)
{
    if (auto d = guidDeviceBytes(text))
        std::memcpy(dst, d->data(), 16);
}

void putFormats(nvme::IdentifyNamespace& id, const Device& dev)
{
    size_t n = std::min<size_t>(dev.lbaFormats.size(), 16);
    id.nlbaf = static_cast<uint8_t>(n ? n - 1 : 0);
    for (size_t i = 0; i < n; ++i)
        id.lbaf[i] = {dev.lbaFormats[i].ms, dev.lbaFormats[i].lbads, static_cast<uint8_t>(dev.lbaFormats[i].rp & 3)};
}

CommandResult controller(CommandContext& ctx)
{
    nvme::IdentifyController id{};
    const Device& dev = ctx.device;
    id.vid = 0x1e4b;
    id.ssvid = 0x1e4b;
    fillText(id.sn, sizeof(id.sn), dev.serial);
    fillText(id.mn, sizeof(id.mn), dev.model.empty() ? dev.platform : dev.model);
    fillText(id.fr, sizeof(id.fr), dev.fr);
    id.mdts = dev.mdts;
    id.cntlid = ctx.controller.cntlid;
    id.ver = 0x00010400;
    id.oaes = 1u << 8 | 1u << 9;
    putGuid(id.fguid, dev.fguid);
    id.oacs = 1u << 3;  // namespace management
    id.aerl = 3;
    id.lpa = 1u << 2;   // extended data for Get Log Page
    id.elpe = kErrorLogEntries - 1;
    id.sqes = 0x66;
    id.cqes = 0x44;
    id.nn = 1024;
    nlohmann::json vendor = {{"platform", dev.platform}, {"model", dev.model}, {"name", dev.name},
                             {"fguid", dev.fguid}, {"version", dev.version}};
    auto text = vendor.dump();
    std::memcpy(id.vendor, text.data(), std::min(text.size(), sizeof(id.vendor) - 1));
    emit(ctx, id);
    return {};
}

CommandResult namespaceData(CommandContext& ctx)
{
    nvme::IdentifyNamespace id{};
    const Device& dev = ctx.device;
    putFormats(id, dev);
    if (ctx.sqe.nsid != kAllNamespaces) {
        const Namespace* ns = ctx.device.ns(ctx.sqe.nsid);
        if (!ns)
            return {nvme::kInvalidNamespace, 0};
        id.nsze = id.ncap = id.nuse = ns->blocks;
        id.nsfeat = 0;
        id.flbas = ns->flbas & 0x0F;
        id.nmic = 1;  // may be attached to several controllers
        putGuid(id.nguid, ns->nguid);
        nlohmann::json vendor = {{"name", ns->name}, {"pwd", ns->pwd}, {"state", ns->state}};
        auto text = vendor.dump();
        std::memcpy(id.vendor, text.data(), std::min(text.size(), sizeof(id.vendor) - 1));
    }
    emit(ctx, id);
    return {};
}

CommandResult activeList(CommandContext& ctx)
{
    std::vector<uint32_t> ids;
    for (const auto& n : ctx.device.namespaces)
        if (n.nsid > ctx.sqe.nsid && n.attached.count(ctx.controller.hostid))
            ids.push_back(n.nsid);
    std::sort(ids.begin(), ids.end());
    std::array<uint32_t, 1024> list{};
    std::copy_n(ids.begin(), std::min<size_t>(ids.size(), list.size()), list.begin());
    emit(ctx, list);
    return {};
}

CommandResult controllerList(CommandContext& ctx)
{
    const Namespace* ns = ctx.device.ns(ctx.sqe.nsid);
    if (!ns)
        return {nvme::kInvalidNamespace, 0};
    uint16_t from = static_cast<uint16_t>(ctx.sqe.cdw10 >> 16);
    std::vector<uint16_t> ids;
    for (const auto& c : ctx.device.controllers)
        if (c.cntlid >= from && ns->attached.count(c.hostid))
            ids.push_back(c.cntlid);
    std::sort(ids.begin(), ids.end());
    std::array<uint16_t, 2048> list{};
    size_t n = std::min<size_t>(ids.size(), list.size() - 1);
    list[0] = static_cast<uint16_t>(n);
    std::copy_n(ids.begin(), n, list.begin() + 1);
    emit(ctx, list);
    return {};
}

}  // namespace

CommandResult identify(CommandContext& ctx)
{
    switch (ctx.sqe.cdw10 & 0xFF) {
    case kCnsNamespace: return namespaceData(ctx);
    case kCnsController: return controller(ctx);
    case kCnsActiveList: return activeList(ctx);
    case kCnsCtrlList: return controllerList(ctx);
    default: return {nvme::kInvalidField, 0};
    }
}

}  // namespace sim
