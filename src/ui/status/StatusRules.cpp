/*
 * Turns facts about devices, faults and the cloud account into what the Status tab shows, keeping
 * no state between calls. The list should go through sortDisplayOrder() first, because
 * firstSelection() takes its front as the first by name. selectionStep() then names the step, and
 * defaultSelection() or firstSelection() gives the GUID when a new selection is needed.
 */
#include "ui/status/StatusRules.h"

#include "faults/FaultQueries.h"
#include "foundation/DisplayNames.h"

#include <QtCore/QString>

#include <algorithm>

namespace quiven {

StatusViews StatusViews::forDevice(DeviceType type, std::string fguid)
{
    if (type == DeviceType::tessuk)
        return tessukStatusView(std::move(fguid));
    return dorvexStatusView(std::move(fguid));
}

// Composition makes an e followed by U+0301 and a single U+00E9 the same bytes, C3 A9, so the two
// spellings compare equal.
bool displayNameLess(const std::string& a, const std::string& b)
{
    // UTF-8 bytes order as their code points do.
    const QByteArray x = QString::fromStdString(a).normalized(QString::NormalizationForm_C).toUtf8();
    const QByteArray y = QString::fromStdString(b).normalized(QString::NormalizationForm_C).toUtf8();
    // Where char is signed, C3 would count as -61 without the casts and sort before z (122).
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](char l, char r) { return uint8_t(l) < uint8_t(r); });
}

void sortDisplayOrder(std::vector<DisplayData>& order)
{
    std::stable_sort(order.begin(), order.end(),
                     [](const DisplayData& a, const DisplayData& b) { return displayNameLess(a.deviceName, b.deviceName); });
}

namespace {

bool listed(const std::vector<DisplayData>& order, const std::string& fguid)
{
    return std::any_of(order.begin(), order.end(), [&](const DisplayData& d) { return d.deviceGUID == fguid; });
}

}  // namespace

SelectionStep selectionStep(const std::vector<DisplayData>& order, const std::optional<std::string>& currentlyDisplayed)
{
    if (!currentlyDisplayed)
        return SelectionStep::selectDefaultDevice;
    // "All Devices" with a single device fails this test and goes on to the lookup below.
    if (*currentlyDisplayed == invalidGUID() && order.size() > 1)
        return SelectionStep::showAllDevices;
    if (listed(order, *currentlyDisplayed))
        return SelectionStep::showListedDevice;
    return SelectionStep::selectFirstDevice;
}

std::optional<std::string> defaultSelection(const std::vector<DisplayData>& order)
{
    if (order.empty())
        return std::nullopt;
    if (order.size() == 1)
        return order.front().deviceGUID;
    return invalidGUID();
}

std::optional<std::string> firstSelection(const std::vector<DisplayData>& order)
{
    if (order.empty())
        return std::nullopt;
    return order.front().deviceGUID;
}

bool faultButtonShown(const FaultButtonFacts& facts)
{
    bool shown = false;
    if (facts.recoveryFirmware == true)
        shown = true;
    else if (facts.faults && containsContainerFault(*facts.faults))
        shown = true;
    else if (facts.installedDriverVersion && facts.loadedDriverVersion &&
             *facts.installedDriverVersion != *facts.loadedDriverVersion)
        shown = true;
    // Applied last, so it overrides every reason above, recovery firmware included; an unknown
    // list hides nothing.
    if (shown && facts.hiddenFaultDevices) {
        const auto& hidden = *facts.hiddenFaultDevices;
        if (std::find(hidden.begin(), hidden.end(), facts.fguid) != hidden.end())
            shown = false;
    }
    return shown;
}

CloudElements cloudElements(bool signedIn, std::optional<bool> passkeyProtected, bool showsAllDevices, bool noDevices)
{
    const bool hide = passkeyProtected.value_or(false) || showsAllDevices || noDevices;
    // With hide false, signed in gives {false, true, false} and signed out {false, false, true}.
    return {hide, signedIn || hide, !signedIn || hide};
}

}  // namespace quiven
