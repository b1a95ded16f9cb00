/*
 * Finds the message file for a fault's event and fills its texts with the fault's own values. The
 * event text is checked as a file name before a path is built from it, then the file is read,
 * decoded and compared with the event, and last the templates are expanded. Each step that fails
 * ends in no message; only read and decode failures are logged.
 */
#include "faultwindow/messages/FaultMessage.h"

#include "faults/FaultCoding.h"

#include "foundation/driverchecks/TemplateExpansion.h"
#include "foundation/host/AppLog.h"
#include "platform/bundle/Bundle.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fmt/format.h>
#include <string_view>

namespace quiven {
namespace {

// The event text comes from the device and names a file: it must stay a plain name inside the
// messages folder.
bool isPlainFileName(std::string_view name)
{
    // The explicit length of 3 keeps the NUL as a separator to search for; without it the view
    // would end before that character.
    constexpr std::string_view kSeparators("/\\\0", 3);
    // "host.port_training" passes, while an empty name, ".hidden", "a/b" and "a..b" are refused.
    return !name.empty() && name.front() != '.' && name.find_first_of(kSeparators) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

void logFailure(const std::string& description)
{
    appLog().log(fmt::format("failed to decode fault response message from json: {}", description));
}

// The whole file, or the reason it could not be read.
std::expected<std::string, std::string> readWhole(const std::filesystem::path& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::unexpected(fmt::format("could not open {}: {}", path.string(), std::strerror(errno)));
    std::string bytes;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    // fread returns 0 both at the end of the file and on an error, so ferror has to tell them
    // apart.
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may overwrite errno.
    const int error = errno;
    std::fclose(f);
    if (failed)
        return std::unexpected(fmt::format("could not read {}: {}", path.string(), std::strerror(error)));
    return bytes;
}

std::optional<FaultMessage::Texts> expanded(const std::optional<FaultMessage::Texts>& texts, const json::Value& fault)
{
    // Absent texts stay absent instead of becoming an empty map.
    if (!texts)
        return std::nullopt;
    FaultMessage::Texts out;
    for (const auto& [language, text] : *texts)
        out.emplace(language, expandTemplate(text, fault));
    return out;
}

}  // namespace

std::optional<FaultMessage> FaultMessage::load(const FaultInfo& fault)
{
    if (!fault.event || !isPlainFileName(*fault.event))
        return std::nullopt;
    const auto path = std::filesystem::path(platform::bundle::resourceDirectory()) / "fm" / "msgs" / (*fault.event + ".json");
    // With an error code exists() does not throw; a path that cannot be examined counts as having
    // no message.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return std::nullopt;
    auto bytes = readWhole(path);
    if (!bytes) {
        logFailure(bytes.error());
        return std::nullopt;
    }
    auto file = json::decode<FaultMessage>(*bytes);
    if (!file) {
        logFailure(file.error().describe());
        return std::nullopt;
    }
    // The file must name the same event as the fault, or it is passed over without a log line.
    if (file->event_type != fault.event)
        return std::nullopt;
    // Encoded once, so that info, impact and action are expanded from the same values; the URLs
    // are copied unexpanded.
    const json::Value values = json::encodeValue(fault);
    FaultMessage message;
    message.event_type = file->event_type;
    message.urls = file->urls;
    message.info = expanded(file->info, values);
    message.impact = expanded(file->impact, values);
    message.action = expanded(file->action, values);
    return message;
}

}  // namespace quiven
