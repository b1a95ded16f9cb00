// The Label tab's update: the grids written to the device one after another, the progress, the
// display of what was written and the revert.
#include "ui/label/core/EPDViewModel.h"

#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "alert/UserAlert.h"
#include "label/service/EPDCodingKeys.h"
#include "label/service/EPDDeviceCommands.h"
#include "label/service/EPDLayoutService.h"
#include "platform/dispatch/Dispatch.h"

namespace quiven {

namespace {

constexpr int kGridCount = 4;
constexpr std::chrono::milliseconds kProgressLinger{1000};

std::vector<uint8_t> bytesOf(const EPDJSONValue& value)
{
    const std::string text = encodeEPDJSONValue(value);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string savingTitle() { return L10n::text("Error saving changes", "Error saving changes", ""); }
std::string displayingTitle() { return L10n::text("Error displaying changes", "Error displaying changes", ""); }
std::string revertingTitle() { return L10n::text("Error reverting changes", "Error reverting changes", ""); }

}  // namespace

void EPDViewModel::alert(const std::string& title, const std::string& message)
{
    UserAlert::Parameters p;
    p.style = AlertStyle::informational;
    p.title = title;
    p.message = message;
    UserAlert::show(std::move(p));
}

void EPDViewModel::setIsUpdating(bool updating)
{
    isUpdating_ = updating;
}

void EPDViewModel::setCompletedGridWriteCount(int count)
{
    completedGridWriteCount_ = count;
    if (count != kGridCount)
        return;
    auto displaying = [](std::shared_ptr<EPDViewModel> self) -> QCoro::Task<void> {
        auto shown = self->display();
        co_await std::move(shown);
    };
    displaying(shared_from_this());
    // The progress comes down a moment after the last write, whether or not the display has
    // ended; only for this update: one started after the user closed this one stays.
    const uint64_t update = updateID_;
    delayedRunner_(kProgressLinger, [weak = weak_from_this(), update] {
        auto self = weak.lock();
        if (!self || self->updateID_ != update)
            return;
        self->isUpdating_ = false;
        self->setCompletedGridWriteCount(0);
    });
}

std::optional<EPDJSONValue> EPDViewModel::mergedDeclarations() const
{
    const EPDJSONValue::Dictionary* current = epdLayoutService_->declValues().dictionaryValue();
    if (!current)
        return std::nullopt;
    EPDJSONValue::Dictionary merged = *current;
    // In state order, so a later state's member wins over an earlier one's.
    for (const auto& [state, decl] : updateDeclarations_)
        for (const auto& [name, value] : decl)
            merged[name] = value;
    return EPDJSONValue::dictionary(std::move(merged));
}

QCoro::Task<void> EPDViewModel::save(EPDGridID gridID, EPDJSONValue json)
{
    auto self = shared_from_this();
    const std::optional<std::string> fguid = selectedDevice();
    auto client = dataSource_.lock();
    if (!fguid || !client)
        co_return;
    if (!isUpdating()) {
        // A new update counts from 0 and forgets the declarations of the one before.
        ++updateID_;
        updateDeclarations_.clear();
        if (completedGridWriteCount() != 0)
            setCompletedGridWriteCount(0);
        isUpdating_ = true;
    }
    const uint64_t update = updateID_;

    co_await deviceTurn();
    auto service = epdLayoutService_;
    const EPDJSONValue::Dictionary* members = json.dictionaryValue();
    const EPDJSONValue* decl = nullptr;
    if (members) {
        auto it = members->find(std::string(rawValue(EPDCodingKeys::decl)));
        if (it != members->end() && it->second.dictionaryValue())
            decl = &it->second;
    }
    if (decl) {
        // Only while the update is the running one: a closed update's grids must not change the
        // declarations of the next.
        if (update == updateID_)
            updateDeclarations_[gridID] = *decl->dictionaryValue();
        if (std::optional<EPDJSONValue> merged = mergedDeclarations()) {
            DeviceWriteCommand write(*fguid, kEPDDeclarationsResourceType, 0, bytesOf(*merged));
            auto sending = service->send(std::move(write), client);
            auto sent = co_await std::move(sending);
            if (!sent) {
                endDeviceTurn();
                alert(savingTitle(), sent.error().localizedDescription());
                co_return;
            }
        }
    }
    DeviceWriteCommand write(*fguid, kEPDGridResourceType, rawValue(gridID), bytesOf(json));
    auto sending = service->send(std::move(write), client);
    auto sent = co_await std::move(sending);
    if (!sent) {
        endDeviceTurn();
        alert(savingTitle(), sent.error().localizedDescription());
        co_return;
    }
    const bool counted = isUpdating() && update == updateID_ && completedGridWriteCount() < kGridCount;
    endDeviceTurn();
    if (counted)
        setCompletedGridWriteCount(completedGridWriteCount() + 1);
}

QCoro::Task<void> EPDViewModel::display() { return readBack(ReadBack::display); }

QCoro::Task<void> EPDViewModel::revert() { return readBack(ReadBack::revert); }

QCoro::Task<void> EPDViewModel::readBack(ReadBack kind)
{
    auto self = shared_from_this();
    const std::optional<std::string> fguid = selectedDevice();
    auto client = dataSource_.lock();
    if (!fguid || !client)
        co_return;
    const std::string failureTitle = kind == ReadBack::display ? displayingTitle() : revertingTitle();
    const uint64_t generation = loadGeneration_;
    co_await deviceTurn();
    if (kind == ReadBack::display) {
        auto service = epdLayoutService_;
        ReloadEPDLabel reload(*fguid);
        auto sending = service->send(reload, client);
        auto sent = co_await std::move(sending);
        if (!sent) {
            endDeviceTurn();
            alert(failureTitle, sent.error().localizedDescription());
            co_return;
        }
        service->clearGrids();
    }
    auto loading = loadLayouts(*fguid, client);
    auto loaded = co_await std::move(loading);
    if (generation != loadGeneration_) {
        // Another device was chosen meanwhile; its own load shows it.
        endDeviceTurn();
        co_return;
    }
    if (!loaded) {
        endDeviceTurn();
        alert(failureTitle, loaded.error().localizedDescription());
        co_return;
    }
    layouts_ = std::move(*loaded);
    // What the device shows now is drawn afresh from its first layout; a revert keeps the
    // layout the user was on.
    int index = 0;
    if (kind == ReadBack::display) {
        auto previews = updatePreviews();
        co_await std::move(previews);
    } else {
        index = selectedLayoutIndex().value_or(0);
    }
    auto selecting = selectLayout(index, true);
    co_await std::move(selecting);
    clearChanges();
    endDeviceTurn();
}

}  // namespace quiven
