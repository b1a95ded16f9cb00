/*
 * Turns a list of fault pages and an index into the strings the window displays. Fault time and
 * priority come straight from the page that currentConfig picks, while infoText and moreInfoURL
 * first load that fault's message file, each with its own read. Missing data comes back as none or
 * an empty text, and next and previous wrap the index so that it stays within the list.
 */
#include "faultwindow/model/FaultViewModel.h"

#include "foundation/DateText.h"
#include "foundation/L10n.h"
#include "platform/oslog/Immortal.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <chrono>

namespace quiven {

namespace {

// The text of the first entry whose language key occurs in the locale's identifier, else "en".
std::optional<std::string> textFor(const std::optional<FaultMessage::Texts>& texts, const std::string& locale)
{
    if (!texts)
        return std::nullopt;
    // The map is walked in key order, so when two keys both occur in the identifier the smaller
    // wins: for de_CH, "de" is taken before "de_CH".
    for (const auto& [language, text] : *texts)
        if (locale.find(language) != std::string::npos)
            return text;
    if (auto en = texts->find("en"); en != texts->end())
        return en->second;
    return std::nullopt;
}

}  // namespace

FaultViewModel::FaultViewModel(std::vector<FaultViewConfig> faultViewConfigs, std::optional<std::string> deviceName)
    : faultViewConfigs_(std::move(faultViewConfigs)), deviceName_(std::move(deviceName))
{
}

const FaultViewConfig& FaultViewModel::currentConfig() const
{
    static const platform::oslog::Immortal<FaultViewConfig> none;
    if (faultViewConfigs_.empty())
        return *none;
    return faultViewConfigs_[static_cast<size_t>(currentIdx_)];
}

std::optional<FaultMessage> FaultViewModel::currentMessage() const { return FaultMessage::load(currentFault()); }

std::string FaultViewModel::nbrFaultsText() const
{
    return std::to_string(currentIdx_ + 1) + "/" + std::to_string(faultViewConfigs_.size());
}

std::string FaultViewModel::titleText() const
{
    std::string title = L10n::text("FAULT_TITLE", "Fault Detected", "");
    if (deviceName_)
        title += L10n::text("FAULT_TITLE_DEVICE_NAME", " on Device \u201C%@\u201D", "", {*deviceName_});
    return title;
}

std::optional<std::string> FaultViewModel::faultTimeText() const
{
    const auto& ts = currentFault().ts;
    if (!ts)
        return std::nullopt;
    return mediumDateShortTimeText(std::chrono::time_point_cast<std::chrono::system_clock::duration>(*ts));
}

std::optional<std::string> FaultViewModel::priorityText() const
{
    const auto& prio = currentFault().prio;
    if (!prio)
        return std::nullopt;
    std::string level;
    switch (*prio) {
    case FaultPriority::low:
        level = L10n::text("FAULT_PRIORITY_LOW", "Low", "");
        break;
    case FaultPriority::medium:
        level = L10n::text("FAULT_PRIORITY_MED", "Medium", "");
        break;
    case FaultPriority::high:
        level = L10n::text("FAULT_PRIORITY_HIGH", "High", "");
        break;
    }
    return L10n::text("FAULT_PRIORITY_FMT", "Priority: %@", "", {level});
}

std::string FaultViewModel::infoText() const
{
    const auto message = currentMessage();
    if (!message)
        return {};
    const std::string locale = QLocale().name().toStdString();
    std::string joined;
    // All three texts come from the one message loaded above, since another currentMessage call
    // would read the file again.
    for (const auto* texts : {&message->info, &message->impact, &message->action}) {
        auto text = textFor(*texts, locale);
        if (!text)
            continue;
        // The blank goes in front of a later text, so a missing one leaves no gap: info "A" and
        // action "C" without impact give "A C".
        if (!joined.empty())
            joined += ' ';
        joined += *text;
    }
    return joined;
}

std::optional<std::string> FaultViewModel::moreInfoURL() const
{
    const auto message = currentMessage();
    if (!message || !message->urls || message->urls->empty())
        return std::nullopt;
    const auto& first = message->urls->front();
    auto url = first.find("url");
    if (url == first.end())
        return std::nullopt;
    // Strict mode rejects malformed addresses, which the tolerant default would try to correct.
    // The text itself is returned, not the parsed form.
    const QUrl parsed(QString::fromStdString(url->second), QUrl::StrictMode);
    if (url->second.empty() || !parsed.isValid())
        return std::nullopt;
    return url->second;
}

void FaultViewModel::next()
{
    const auto n = static_cast<int64_t>(faultViewConfigs_.size());
    // Without pages the remainder would divide by zero.
    if (n > 0)
        currentIdx_ = (currentIdx_ + 1) % n;
}

void FaultViewModel::previous()
{
    const auto n = static_cast<int64_t>(faultViewConfigs_.size());
    // Adding n keeps the dividend from going negative, as % keeps the sign in C++: from page 0 of
    // 3, (0 - 1 + 3) % 3 is 2, where -1 % 3 would be -1.
    if (n > 0)
        currentIdx_ = (currentIdx_ - 1 + n) % n;
}

}  // namespace quiven
