// What the fault window shows, page by page: the texts of the current page's fault and of its
// message file, worded for the current locale, and the page index. Every text is derived from the
// current page at each read; only the index changes. Main thread.
#pragma once

#include "faultwindow/messages/FaultMessage.h"
#include "faultwindow/model/FaultViewConfig.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class FaultViewModel {
public:
    // Starts on the first page. The window is never shown without pages; a model without any
    // answers as for one empty page and does not move.
    FaultViewModel(std::vector<FaultViewConfig> faultViewConfigs, std::optional<std::string> deviceName);

    const std::vector<FaultViewConfig>& faultViewConfigs() const { return faultViewConfigs_; }
    int64_t currentIdx() const { return currentIdx_; }
    const std::optional<std::string>& deviceName() const { return deviceName_; }

    const FaultViewConfig& currentConfig() const;
    const FaultInfo& currentFault() const { return currentConfig().fault; }
    // Loaded afresh from the message files at each read; none when the fault has no message.
    std::optional<FaultMessage> currentMessage() const;
    bool hasSecondaryButton() const { return currentConfig().hasSecondaryButton; }
    const std::optional<std::string>& secondaryButtonTitle() const { return currentConfig().secondaryButtonTitle; }
    const std::function<void()>& secondaryButtonAction() const { return currentConfig().secondaryButtonAction; }

    // "2/3".
    std::string nbrFaultsText() const;
    // "Fault Detected", followed by " on Device “<name>”" when there is a device name.
    std::string titleText() const;
    // The fault's time in the current locale, medium date and short time; none without a time.
    std::optional<std::string> faultTimeText() const;
    // "Priority: Medium"; none without a priority.
    std::optional<std::string> priorityText() const;
    // The message's information, impact and action texts for the current locale, joined by one
    // blank: of each, the first entry whose language key occurs in the locale's identifier
    // (de_CH takes "de"), else the "en" entry, else nothing. The empty text without a message.
    std::string infoText() const;
    // The "url" of the message's first link when it parses as an address; none otherwise.
    std::optional<std::string> moreInfoURL() const;

    // One page on, from the last to the first; one back, from the first to the last.
    void next();
    void previous();

private:
    std::vector<FaultViewConfig> faultViewConfigs_;
    int64_t currentIdx_ = 0;
    std::optional<std::string> deviceName_;
};

}  // namespace quiven
