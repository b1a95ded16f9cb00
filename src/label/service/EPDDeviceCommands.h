// The records with which the label's resources and commands are addressed on a device: reading
// and writing a resource (a state's grid, type 1 with the state's grid number, or the
// declarations, type 2 with gid 0) and the label commands (op 2 reload, op 3 show a grid, op 4
// hide one). Plain values: every field is fixed when the record is made, the titles, ops and
// arguments by the record itself. Titles name a command in log lines; they are never sent.
#pragma once

#include "label/service/EPDGridID.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

namespace quiven {

inline constexpr uint32_t kEPDGridResourceType = 1;
inline constexpr uint32_t kEPDDeclarationsResourceType = 2;

// Any record that names a command and its device.
template <class C>
concept DeviceCommand = requires(const C& c) {
    { c.title } -> std::convertible_to<std::string>;
    { c.fguid } -> std::convertible_to<std::string>;
};

// A label command: an operation and its argument for the device's label.
template <class C>
concept DeviceLabelCommand = DeviceCommand<C> && requires(const C& c) {
    { c.op } -> std::convertible_to<uint32_t>;
    { c.arg } -> std::convertible_to<uint32_t>;
};

struct DeviceWriteCommand {
    DeviceWriteCommand(std::string fguid, uint32_t type, uint32_t gid, std::vector<uint8_t> data)
        : fguid(std::move(fguid)), type(type), gid(gid), data(std::move(data))
    {
    }
    const std::string title = "Write Ressources to Device";
    const std::string fguid;
    const uint32_t type;
    const uint32_t gid;
    const std::vector<uint8_t> data;
};

struct DeviceReadCommand {
    DeviceReadCommand(std::string fguid, uint32_t type, uint32_t gid) : fguid(std::move(fguid)), type(type), gid(gid) {}
    const std::string title = "Read Ressources from Device";
    const std::string fguid;
    const uint32_t type;
    const uint32_t gid;
};

// The four label commands share one shape; each record fixes its own title, op and arg.
struct EPDLabelCommandRecord {
    const std::string title;
    const std::string fguid;
    const uint32_t op;
    const uint32_t arg;

protected:
    EPDLabelCommandRecord(std::string title, std::string fguid, uint32_t op, uint32_t arg)
        : title(std::move(title)), fguid(std::move(fguid)), op(op), arg(arg)
    {
    }
};

// Makes the device show what was last saved to it.
struct ReloadEPDLabel : EPDLabelCommandRecord {
    explicit ReloadEPDLabel(std::string fguid) : EPDLabelCommandRecord("Reload EPD Label", std::move(fguid), 2, 0) {}
};

// Shows the grid of the state.
struct ShowEPDGrid : EPDLabelCommandRecord {
    ShowEPDGrid(std::string fguid, EPDGridID gridID)
        : EPDLabelCommandRecord("Show EPD Grid", std::move(fguid), 3, rawValue(gridID))
    {
    }
};

struct HideIntEPDGrid : EPDLabelCommandRecord {
    explicit HideIntEPDGrid(std::string fguid)
        : EPDLabelCommandRecord("Hide Internal EPD Grid", std::move(fguid), 4, 4)
    {
    }
};

struct HideDebugEPDGrid : EPDLabelCommandRecord {
    explicit HideDebugEPDGrid(std::string fguid)
        : EPDLabelCommandRecord("Hide Debug EPD Label", std::move(fguid), 4, 5)
    {
    }
};

static_assert(DeviceCommand<DeviceWriteCommand> && DeviceCommand<DeviceReadCommand>);
static_assert(DeviceLabelCommand<ReloadEPDLabel> && DeviceLabelCommand<ShowEPDGrid> &&
              DeviceLabelCommand<HideIntEPDGrid> && DeviceLabelCommand<HideDebugEPDGrid>);

}  // namespace quiven
