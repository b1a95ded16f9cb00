#include "ui/label/core/EPDViewModel.h"

#include "driverclient/DriverClient.h"
#include "ui/status/DeviceSummary.h"

#include <algorithm>

namespace quiven {

EPDViewModel::EPDViewModel(std::weak_ptr<DriverClient> dataSource, int initialSelection)
    : dataSource_(std::move(dataSource)), initialSelection_(initialSelection)
{
}

void EPDViewModel::refreshDevices()
{
    ++refreshCount_;
    devices_.clear();
    if (auto client = dataSource_.lock()) {
        for (const auto& fguid : client->connectedDevices()) {
            const DeviceSummary s = deviceSummary(*client, fguid);
            devices_.push_back({fguid, s.name, s.type});
        }
    }
    const bool stillListed = selected_ && std::any_of(devices_.begin(), devices_.end(),
                                                      [&](const Device& d) { return d.fguid == *selected_; });
    if (!stillListed) {
        if (devices_.empty())
            selected_.reset();
        else if (initialSelection_ >= 0 && static_cast<size_t>(initialSelection_) < devices_.size())
            selected_ = devices_[static_cast<size_t>(initialSelection_)].fguid;
        else
            selected_ = devices_.front().fguid;
    }
    changed();
}

void EPDViewModel::select(const std::string& fguid)
{
    if (std::none_of(devices_.begin(), devices_.end(), [&](const Device& d) { return d.fguid == fguid; }))
        return;
    selected_ = fguid;
    changed();
}

void EPDViewModel::changed() const
{
    if (onChange_)
        onChange_();
}

}  // namespace quiven
