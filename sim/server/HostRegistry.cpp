/*
 * Produces the registry entries that surround the storage driver's own, as flat records that name
 * their parent by key. The platform expert mixes scenario values with this machine's identity,
 * read from sysfs and /etc/machine-id. The PCI functions append a parent before its children and
 * build each child's key from the parent's, so keys stay unique as long as the device and
 * controller ids are. Ids and byte lists from the scenario pass through small converters that
 * accept several JSON forms.
 */
#include "sim/server/HostRegistry.h"

#include "platform/oslog/Immortal.h"
#include "sim/model/Guid.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <cstdlib>

namespace sim {

using nlohmann::json;

namespace {

// A file that is missing or unreadable gives "", since getline then leaves the line empty.
// Trailing white space is cut, as the values go into names and properties.
std::string firstLine(const char* path)
{
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

// The machine id as an upper-case UUID text, or "" when there is none.
std::string machineUuid()
{
    // On many systems only root may read this file; other users then get the machine id below.
    std::string id = firstLine("/sys/class/dmi/id/product_uuid");
    if (!id.empty()) {
        std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::toupper(c); });
        return id;
    }
    id = firstLine("/etc/machine-id");
    // A machine id is 32 hex digits without dashes. The cuts below give groups of 8, 4, 4, 4 and
    // 12, so any other length is treated as no id.
    if (id.size() != 32)
        return {};
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::toupper(c); });
    return fmt::format("{}-{}-{}-{}-{}", id.substr(0, 8), id.substr(8, 4), id.substr(12, 4), id.substr(16, 4),
                       id.substr(20));
}

// A PCI id given as a number or a text such as "0x8086"; the fallback for anything else.
uint32_t pciId(const json& v, uint32_t fallback)
{
    if (v.is_number_unsigned())
        return v.get<uint32_t>();
    if (v.is_string()) {
        const std::string& t = v.get_ref<const std::string&>();
        char* end = nullptr;
        // Base 0 lets the prefix decide: "0x8086" is read as hex and gives 32902, while "8086" is
        // decimal. The end check rejects text with anything left over, such as "0x80zz".
        unsigned long id = std::strtoul(t.c_str(), &end, 0);
        if (!t.empty() && end && *end == 0)
            return static_cast<uint32_t>(id);
    }
    return fallback;
}

// Property values of a scenario: {"data": [bytes]} stands for data, everything else as it is.
json scenarioProps(const json& props)
{
    json out = json::object();
    for (auto& [k, v] : props.items()) {
        out[k] = v;
        if (v.is_object() && v.contains("data")) {
            std::vector<uint8_t> bytes;
            // An element that is not an unsigned number becomes 0, so the byte count still matches
            // the list.
            for (const auto& b : v["data"])
                bytes.push_back(b.is_number_unsigned() ? b.get<uint8_t>() : 0);
            out[k] = json::binary(std::move(bytes));
        }
    }
    return out;
}

// Appends one described entry and, by recursion, its children. Child keys add the position to the
// parent's key, so the second child of "k" is "k/1" and its first child "k/1/0". "vendor" and
// "device" are applied after "props" and win over ids given there.
void addSpecEntry(std::vector<ViewEntry>& view, const std::string& parentKey, const std::string& key, const json& spec)
{
    std::string cls = spec.value("class", "IOPCIDevice");
    json props = scenarioProps(spec.value("props", json::object()));
    if (spec.contains("vendor"))
        props["vendor-id"] = pciIdData(pciId(spec["vendor"], 0));
    if (spec.contains("device"))
        props["device-id"] = pciIdData(pciId(spec["device"], 0));
    view.push_back({key, parentKey, spec.value("name", cls), {cls, "IOService"}, props});
    size_t i = 0;
    for (const auto& child : spec.value("children", json::array()))
        addSpecEntry(view, key, fmt::format("{}/{}", key, i++), child);
}

}  // namespace

json pciIdData(uint32_t id)
{
    // For example, 0x8086 becomes the bytes 86 80 00 00.
    return json::binary({static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                         static_cast<uint8_t>(id >> 24)});
}

namespace {
// This machine's identity, read once: it does not change while the stand-in runs.
struct MachineIdentity {
    std::string board, model, serial, uuid;
};
const MachineIdentity& machine()
{
    static const platform::oslog::Immortal<MachineIdentity> m(MachineIdentity{firstLine("/sys/class/dmi/id/board_name"), firstLine("/sys/class/dmi/id/product_name"),
                                   firstLine("/sys/class/dmi/id/product_serial"), machineUuid()});
    return *m;
}
}  // namespace

ViewEntry platformExpertEntry(const Host& host, bool self)
{
    const json& pe = host.platformExpert;
    // Three cases: a missing key falls back to the host's own value, or to nothing if that is
    // empty; a text is used as given; any other type, such as null, removes the property. A
    // scenario can thus hide a value this machine has.
    auto given = [&](const char* key, const std::string& own) -> std::optional<std::string> {
        if (!pe.contains(key))
            return own.empty() ? std::nullopt : std::optional<std::string>(own);
        if (!pe[key].is_string())
            return std::nullopt;
        return pe[key].get<std::string>();
    };
    const MachineIdentity& m = machine();
    json props = json::object();
    if (auto model = given("model", m.model)) {
        std::vector<uint8_t> bytes(model->begin(), model->end());
        // The model is carried as data with a closing zero byte, so "AB" becomes 41 42 00, whereas
        // the serial number and UUID are plain strings.
        bytes.push_back(0);
        props["model"] = json::binary(std::move(bytes));
    }
    if (auto serial = given("serial", self ? m.serial : ""))
        props["IOPlatformSerialNumber"] = *serial;
    // Another host's UUID is derived from its host id, so it is the same each time the entry is
    // built.
    if (auto uuid = given("uuid", self ? m.uuid : uuidFromSeed("host/" + host.hostid)))
        props["IOPlatformUUID"] = *uuid;
    std::string name = pe.contains("name") && pe["name"].is_string() ? pe["name"].get<std::string>()
                       : m.board.empty()                              ? "PlatformExpert"
                                                                      : m.board;
    return {"platform", "root", name, {"IOPlatformExpertDevice", "IOService"}, props};
}

std::string addPciAncestry(std::vector<ViewEntry>& view, const std::string& deviceKey, const Device& device,
                           const Controller& c)
{
    if (!c.pci.is_object())
        return deviceKey;
    std::string base = fmt::format("{}/pci/{}", deviceKey, c.cntlid);
    json bridge = c.pci.value("bridge", json::object());
    // The host's downstream port; below it the device's bridge (the one the daisy-chain rule
    // looks at, three levels above the port) and its siblings.
    view.push_back({base, deviceKey, "pci-bridge", {"IOPCIDevice", "IOService"}, json::object()});
    // A bridge that names no ids gets these defaults: the missing value is passed as null, which
    // pciId answers with its fallback.
    view.push_back({base + "/bridge", base, bridge.value("name", "pci-bridge"), {"IOPCIDevice", "IOService"},
                    {{"vendor-id", pciIdData(pciId(bridge.value("vendor", json()), 0x8086))},
                     {"device-id", pciIdData(pciId(bridge.value("device", json()), 0x15EF))}}});
    size_t i = 0;
    for (const auto& sibling : c.pci.value("siblings", json::array()))
        addSpecEntry(view, base, fmt::format("{}/sibling/{}", base, i++), sibling);
    // With the port below "fn", the levels above it are fn, down and bridge, which places the
    // bridge three levels up.
    view.push_back({base + "/bridge/down", base + "/bridge", "pci-bridge", {"IOPCIDevice", "IOService"}, json::object()});
    std::string fn = base + "/bridge/down/fn";
    // pciVendor is hex text without a prefix, so "0x" is added before parsing. The device id 1 has
    // to agree with the "0001" in the name.
    view.push_back({fn, base + "/bridge/down", fmt::format("pci{},{}", device.pciVendor, "0001"),
                    {"IOPCIDevice", "IOService"},
                    {{"vendor-id", pciIdData(pciId("0x" + device.pciVendor, 0))}, {"device-id", pciIdData(1)}}});
    return fn;
}

void addPlatformNvmeController(std::vector<ViewEntry>& view, const Device& device, const Controller& c)
{
    // Both ids are in the key, so two controllers of one device get separate entries.
    std::string base = fmt::format("nvme/{}/{}", device.fguid, c.cntlid);
    view.push_back({base, "root", fmt::format("pci{},{}", device.pciVendor, "0001"), {"IOPCIDevice", "IOService"},
                    {{"vendor-id", pciIdData(pciId("0x" + device.pciVendor, 0))}, {"device-id", pciIdData(1)}}});
    view.push_back({base + "/nvme", base, "IONVMeController", {"IONVMeController", "IOService"}, json::object()});
}

}  // namespace sim
