/*
 * Reads the host's files, environment and kernel data and turns them into optional texts.
 * LogHostQueries::host() wraps the helpers in lambdas, so nothing is read until a query is called,
 * and each call reads afresh. A file that cannot be opened or a key that is missing ends as an
 * absent value.
 */
#include "logpages/LogHostQueries.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/bundle/Bundle.h"
#include "platform/oslog/OSLog.h"

namespace quiven {
namespace {

std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    // For an empty file this sets failbit on out, not on in, so the result is empty text rather
    // than none.
    out << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return out.str();
}

// A one-line value file (sysfs style): its text up to the first NUL or line end; none when
// missing or empty.
std::optional<std::string> readValueFile(const std::string& path)
{
    auto text = readFile(path);
    if (!text)
        return std::nullopt;
    // The explicit length 2 keeps the NUL in the search set; without it the literal would end at
    // its first character.
    const auto end = text->find_first_of(std::string("\0\n", 2));
    if (end != std::string::npos)
        text->resize(end);
    if (text->empty())
        return std::nullopt;
    return text;
}

std::optional<std::string> kernelRelease()
{
    struct utsname u {};
    if (::uname(&u) != 0)
        return std::nullopt;
    return std::string(u.release);
}

std::optional<std::string> textOf(const nlohmann::json& info, const char* key)
{
    auto it = info.find(key);
    // The type test comes first because get<std::string> throws on a number or null.
    if (it == info.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool isUtf8(const std::string& text)
{
    // dump() throws on text that is not valid UTF-8, so it serves as the validator and its output
    // is thrown away.
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace

std::optional<std::string> osReleaseVersionId(const std::string& osReleaseText)
{
    std::istringstream in(osReleaseText);
    std::string line;
    std::optional<std::string> found;
    // The loop runs to the end without a break, so the last VERSION_ID line wins.
    while (std::getline(in, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0)
            continue;
        std::string value = line.substr(11);
        // The size test keeps a lone quote from counting as its own pair. "22.04" in quotes has 7
        // characters, and the 5 from index 1 are kept.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        found = value;
    }
    return found;
}

KextBundleVersions readKextBundleVersions(const std::string& path)
{
    auto text = readFile(path);
    if (!text)
        return {};
    // The false argument turns parse exceptions off; bad text gives a discarded value instead.
    auto info = nlohmann::json::parse(*text, nullptr, false);
    if (info.is_discarded() || !info.is_object()) {
        const char* why = info.is_discarded() ? "not a valid property list" : "not a dictionary";
        platform::oslog::Log(platform::oslog::mainBundleIdentifier(), "default", "qv_logpages")
            .log("error reading kext plist at " + path + ": " + why);
        return {};
    }
    return {textOf(info, "CFBundleShortVersionString"), textOf(info, "CFBundleVersion"),
            textOf(info, "com.quiven.version")};
}

std::string kextInfoPath()
{
    if (const char* p = std::getenv("QUIVEN_KEXT_INFO"); p && *p)
        return p;
    return "/Library/Extensions/quiven.kext/Contents/Info.plist";
}

LogHostQueries LogHostQueries::host()
{
    LogHostQueries q;
    q.osProductVersion = [] () -> std::optional<std::string> {
        // The first readable file decides: if it has no VERSION_ID, the second is not tried.
        for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
            if (auto text = readFile(path))
                return osReleaseVersionId(*text);
        return std::nullopt;
    };
    q.osVersion = [] { return kernelRelease(); };
    // The loaded storage driver publishes its version as a kernel module does.
    q.kextVersion = [] { return readValueFile("/sys/module/quiven/version"); };
    q.hostModel = [] () -> std::optional<std::string> {
        auto model = readValueFile("/sys/class/dmi/id/product_name");
        if (!model || !isUtf8(*model))
            return std::nullopt;
        return model;
    };
    q.kextBundleVersions = [] { return readKextBundleVersions(kextInfoPath()); };
    q.appLongVersion = [] { return textOf(platform::bundle::main().info, "com.quiven.version"); };
    return q;
}

}  // namespace quiven
