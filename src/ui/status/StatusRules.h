// The Status tab's decisions, free of widgets: which view a device gets, the order of the device
// selector, what a refresh does with the current selection, when the fault button shows and which
// cloud-account elements hide. The controller (ui/status/views) applies them.
#pragma once

#include "faults/FaultInfo.h"
#include "foundation/DeviceType.h"

#include <optional>
#include <string>
#include <vector>

namespace quiven {

// The panels the tab shows: a desktop-model device (an empty GUID stands for no device), a
// portable-model device, or the list of all devices. Equal when of the same kind and GUID.
struct StatusViews {
    enum class Kind { dorvexStatusView, tessukStatusView, allDevicesStatusView };

    static StatusViews dorvexStatusView(std::string fguid) { return {Kind::dorvexStatusView, std::move(fguid)}; }
    static StatusViews tessukStatusView(std::string fguid) { return {Kind::tessukStatusView, std::move(fguid)}; }
    static StatusViews allDevicesStatusView() { return {Kind::allDevicesStatusView, {}}; }
    // A model the tab cannot tell gets the desktop model's panels.
    static StatusViews forDevice(DeviceType type, std::string fguid);

    Kind kind = Kind::dorvexStatusView;
    std::string fguid;  // empty for allDevicesStatusView

    bool operator==(const StatusViews&) const = default;
};

// One attached device of the selector.
struct DisplayData {
    std::string deviceGUID;
    std::string deviceName;

    bool operator==(const DisplayData&) const = default;
};

// Ascending by name: the names' code points after canonical composition, with no locale rules,
// so capitals come before small letters ("Beta" before "alpha"). Equal names keep their order.
bool displayNameLess(const std::string& a, const std::string& b);
void sortDisplayOrder(std::vector<DisplayData>& order);

// What a refresh does with the selection (`invalidGUID()` stands for "All Devices").
enum class SelectionStep {
    selectDefaultDevice,  // nothing selected yet
    showAllDevices,       // "All Devices" with more than one device
    showListedDevice,     // the selection is listed
    selectFirstDevice,    // the selection is not listed (also "All Devices" with one device or none)
};
SelectionStep selectionStep(const std::vector<DisplayData>& order, const std::optional<std::string>& currentlyDisplayed);

// What selectDefaultDevice() and selectFirstDevice() make the selection: none without devices;
// the one device; "All Devices" for two or more (default) or the first by name (first).
std::optional<std::string> defaultSelection(const std::vector<DisplayData>& order);
std::optional<std::string> firstSelection(const std::vector<DisplayData>& order);

// What the fault button reads of the shown device and of the storage driver.
struct FaultButtonFacts {
    std::string fguid;
    std::optional<FaultDictionary> faults;
    std::optional<std::string> installedDriverVersion;  // the bundle's "com.quiven.version"
    std::optional<std::string> loadedDriverVersion;     // what the loaded driver reports
    std::optional<bool> recoveryFirmware;
    std::optional<std::vector<std::string>> hiddenFaultDevices;
};
// Shown for a device in recovery firmware, with a container fault, or when both driver versions
// are known and differ; then hidden again when the user hid the device's faults.
bool faultButtonShown(const FaultButtonFacts& facts);

// Which cloud-account elements hide.
struct CloudElements {
    bool cloudLabelHidden = false;
    bool notSignedInHidden = false;
    bool registerHidden = false;

    bool operator==(const CloudElements&) const = default;
};
// `passkeyProtected` is the shown device's (none when no single device is shown).
CloudElements cloudElements(bool signedIn, std::optional<bool> passkeyProtected, bool showsAllDevices, bool noDevices);

}  // namespace quiven
