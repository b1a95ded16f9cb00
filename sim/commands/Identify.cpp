// IDENTIFY: controller (CNS 1), namespace (CNS 0), active namespace list (CNS 2) and the
// controllers attached to a namespace (CNS 0x12).
#include "sim/commands/AdminTable.h"
#include "sim/logpages/BinaryPages.h"
#include "sim/logpages/LogPageTable.h"
#include "sim/model/Guid.h"
#include "sim/model/Hex.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <nlohmann/json.hpp>

namespace sim {

namespace {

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

void putFormats(nvme_identify_ns& id, const Device& dev)
{
    size_t n = std::min<size_t>(dev.lbaFormats.size(), 16);
    id.nlbaf = static_cast<uint8_t>(n ? n - 1 : 0);
    for (size_t i = 0; i < n; ++i)
        id.lbaf[i] = nvme_lbaf_make(dev.lbaFormats[i].ms, dev.lbaFormats[i].lbads, dev.lbaFormats[i].rp);
}

// The IEEE OUI the device reports (least significant byte first): a locally administered value,
// the stand-in has no assigned one.
constexpr uint8_t kIeeeOui[3] = {0x5A, 0x10, 0x02};
constexpr uint8_t kIoController = 1;
constexpr unsigned kFirmwareSlots = 1;

uint16_t pciVendorId(const std::string& hex)
{
    unsigned long v = 0;
    try {
        v = std::stoul(hex, nullptr, 16);
    } catch (const std::exception&) {
        return 0;
    }
    return v > 0xFFFF ? 0 : static_cast<uint16_t>(v);
}

// The NVM subsystem's NQN: the UUID form, from the device GUID's sixteen bytes.
std::string subsystemNqn(const std::string& fguid)
{
    auto d = guidDeviceBytes(fguid);
    if (!d)
        return {};
    const uint8_t* b = d->data();
    return "nqn.2014-08.org.nvmexpress:uuid:" + hexText(b, 4) + '-' + hexText(b + 4, 2) + '-' + hexText(b + 6, 2) +
           '-' + hexText(b + 8, 2) + '-' + hexText(b + 10, 6);
}

// The controller data's vendor text, a JSON object of the device's names. A host identifies its
// devices far more often than their names change: the text is made again only when one of them
// has (kept per serving thread, for the device it identified last).
const std::string& vendorText(const Device& dev)
{
    struct Made {
        std::string platform, model, name, fguid, version, text;
        bool any = false;
    };
    thread_local Made last;
    if (!last.any || last.platform != dev.platform || last.model != dev.model || last.name != dev.name ||
        last.fguid != dev.fguid || last.version != dev.version) {
        nlohmann::json vendor = {{"platform", dev.platform}, {"model", dev.model}, {"name", dev.name},
                                 {"fguid", dev.fguid}, {"version", dev.version}};
        last = {dev.platform, dev.model, dev.name, dev.fguid, dev.version, vendor.dump(), true};
    }
    return last.text;
}

CommandResult controller(CommandContext& ctx)
{
    nvme_identify_ctrl id{};
    const Device& dev = ctx.device;
    id.vid = id.ssvid = pciVendorId(dev.pciVendor);
    std::memcpy(id.ieee, kIeeeOui, sizeof id.ieee);
    // Several ports, and several controllers (one per host and port) sharing the namespaces.
    id.cmic = uint8_t((dev.ports > 1 ? 1u : 0u) | (dev.ports > 1 || ctx.world.hosts.size() > 1 ? 2u : 0u));
    id.cntrltype = kIoController;
    fillText(id.sn, sizeof(id.sn), dev.serial);
    fillText(id.mn, sizeof(id.mn), dev.model.empty() ? dev.platform : dev.model);
    fillText(id.fr, sizeof(id.fr), dev.fr);
    id.mdts = dev.mdts;
    id.cntlid = ctx.controller.cntlid;
    id.ver = 0x00010400;
    id.oaes = 1u << 8 | 1u << 9;
    putGuid(id.fguid, dev.fguid);
    id.oacs = 1u << 0 | 1u << 2 | 1u << 3;  // security send, firmware download/commit, namespace management
    // Slot 1 only, writable; activation without a reset where commit does not need one.
    id.frmw = uint8_t(kFirmwareSlots << 1 | (dev.firmware.needsNssr ? 0u : 1u << 4));
    id.wctemp = kWarningKelvin;
    id.cctemp = kCriticalKelvin;
    id.aerl = 3;
    id.lpa = 1u << 2;   // extended data for Get Log Page
    id.elpe = kErrorLogEntries - 1;
    id.sqes = 0x66;
    id.cqes = 0x44;
    id.nn = 1024;
    auto nqn = subsystemNqn(dev.fguid);
    std::memcpy(id.subnqn, nqn.data(), std::min(nqn.size(), sizeof(id.subnqn) - 1));
    const std::string& text = vendorText(dev);
    std::memcpy(id.vendor, text.data(), std::min(text.size(), sizeof(id.vendor) - 1));
    emit(ctx, id);
    return {};
}

CommandResult namespaceData(CommandContext& ctx)
{
    nvme_identify_ns id{};
    const Device& dev = ctx.device;
    putFormats(id, dev);
    if (ctx.sqe.nsid != kAllNamespaces) {
        const Namespace* ns = ctx.device.ns(ctx.sqe.nsid);
        if (!ns)
            return {nvme::kInvalidNamespace, 0};
        // Allocated but not attached to this controller: inactive, its data structure is zero.
        if (!ns->attached.count(ctx.controller.hostid)) {
            emit(ctx, nvme_identify_ns{});
            return {};
        }
        id.nsze = id.ncap = id.nuse = ns->blocks;
        id.nsfeat = 0;
        id.flbas = ns->flbas & NVME_NS_FLBAS_FORMAT_MASK;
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
    switch (ctx.sqe.cdw10 & NVME_CNS_MASK) {
    case NVME_CNS_NS: return namespaceData(ctx);
    case NVME_CNS_CTRL: return controller(ctx);
    case NVME_CNS_ACTIVE_NS_LIST: return activeList(ctx);
    case NVME_CNS_NS_CTRL_LIST: return controllerList(ctx);
    default: return {nvme::kInvalidField, 0};
    }
}

}  // namespace sim
