/*
 * Keeps one process-wide BundleInfo behind a mutex and answers folder and Info lookups from it.
 * Folders left empty there fall back to paths worked out from the running executable, with the
 * environment asked first for resources. File and bundle lookups build on those folders, and
 * localized strings come from a separate cache with its own lock. installMain replaces the whole
 * bundle, so lookups made before it see the defaults.
 */
#include "platform/bundle/Bundle.h"
#include "platform/jsondepth/JsonDepth.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/oslog/Immortal.h"
#include "platform/oslog/OSLog.h"

#ifndef QUIVEN_SOURCE_RESOURCES
#define QUIVEN_SOURCE_RESOURCES ""
#endif

namespace platform::bundle {
namespace {

std::mutex gMutex;
// Guarded by gMutex; empty until installMain runs.
std::optional<BundleInfo> gMain;

// The program's own folder, read once: a running program's file stays where it was started from,
// and the menus ask for the resource folder at every opening.
const std::string& executableDirectory()
{
    static const oslog::Immortal<std::string> directory([] {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        // If the link can't be read, the working directory stands in. Otherwise /opt/q/bin/app
        // gives /opt/q/bin.
        return ec ? std::string(".") : exe.parent_path().string();
    }());
    return *directory;
}

// The resources of an installed program (bin/<program> beside share/quiven/resources), or the
// source tree's; decided once, as the install does not change under a running program.
const std::string& defaultResourceDirectory()
{
    static const oslog::Immortal<std::string> directory([] {
        std::error_code ec;
        // From /opt/q/bin this gives /opt/q/share/quiven/resources.
        const auto installed =
            std::filesystem::path(executableDirectory()).parent_path() / "share" / "quiven" / "resources";
        return std::filesystem::is_directory(installed, ec) ? installed.string() : std::string(QUIVEN_SOURCE_RESOURCES);
    }());
    return *directory;
}

// Strings are returned directly because dump() would add quotes. True gives "1", 3 gives "3", and
// null, arrays and objects give none.
std::optional<std::string> textualForm(const nlohmann::json& v)
{
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_boolean())
        return v.get<bool>() ? "1" : "0";
    if (v.is_number_integer() || v.is_number_unsigned() || v.is_number_float())
        return v.dump();
    return std::nullopt;
}

}  // namespace

void installMain(BundleInfo bundle)
{
    // Must come before the move below, which takes the identifier away with the rest of the
    // bundle.
    oslog::setMainBundleIdentifier(bundle.identifier);
    std::lock_guard lock(gMutex);
    gMain = std::move(bundle);
}

BundleInfo main()
{
    // The result is a copy, so callers never hold a reference to data guarded by the lock.
    std::lock_guard lock(gMutex);
    return gMain.value_or(BundleInfo{});
}

std::string resourceDirectory()
{
    {
        std::lock_guard lock(gMutex);
        if (gMain && !gMain->resourceDirectory.empty())
            return gMain->resourceDirectory;
    }
    // Read at each call, unlike the default folder, which is settled once; an empty variable
    // counts as unset.
    if (const char* env = std::getenv("QUIVEN_RESOURCES"); env && *env)
        return env;
    return defaultResourceDirectory();
}

std::string bundleDirectory()
{
    {
        std::lock_guard lock(gMutex);
        if (gMain && !gMain->bundleDirectory.empty())
            return gMain->bundleDirectory;
    }
    return executableDirectory();
}

std::optional<std::string> infoString(const std::string& key)
{
    // Held until the text is made, because the iterator points into gMain.
    std::lock_guard lock(gMutex);
    if (!gMain || !gMain->info.is_object())
        return std::nullopt;
    auto it = gMain->info.find(key);
    if (it == gMain->info.end())
        return std::nullopt;
    return textualForm(*it);
}

std::string teamIDPrefix() { return infoString("TeamIDPrefix").value_or(""); }

std::optional<std::string> pathForResource(const std::string& name, const std::string& extension)
{
    // Refusing separators keeps the file directly inside the resource folder: "logo" with "png"
    // gives logo.png there, while "../logo" gives none.
    if (name.empty() || name.find('/') != std::string::npos || extension.find('/') != std::string::npos ||
        name == "." || name == "..")
        return std::nullopt;
    std::filesystem::path p =
        std::filesystem::path(resourceDirectory()) / (extension.empty() ? name : name + "." + extension);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec))
        return std::nullopt;
    return p.string();
}

std::optional<std::string> locateResourceBundle(const std::string& name)
{
    // Both folders are fetched before the loop starts. Each call takes gMutex itself, so this
    // function must not hold it.
    for (const std::string& dir : {resourceDirectory(), bundleDirectory()}) {
        // An empty folder would turn the name into a path relative to the working directory.
        if (dir.empty())
            continue;
        std::error_code ec;
        std::filesystem::path p = std::filesystem::path(dir) / name;
        if (std::filesystem::is_directory(p, ec))
            return p.string();
    }
    return std::nullopt;
}

std::string localizedString(const std::string& bundlePath, const std::string& key,
                            const std::string& englishDefault)
{
    // Tables are read once per bundle and kept; they never change while a program runs.
    static std::mutex cacheMutex;
    static platform::oslog::Immortal<std::map<std::string, nlohmann::json>> cache;
    // Held while the file is read, so threads asking for the same bundle at once load it a single
    // time.
    std::lock_guard lock(cacheMutex);
    auto it = cache->find(bundlePath);
    if (it == cache->end()) {
        // Stays empty when the file is missing, can't be parsed or isn't an object. The empty
        // table is cached too, so the file isn't tried again and its keys give the English
        // default.
        nlohmann::json table = nlohmann::json::object();
        std::ifstream in(std::filesystem::path(bundlePath) / "Localizable.json");
        if (in) {
            auto parsed = platform::jsondepth::parseJson(in);
            if (parsed && parsed->is_object())
                table = std::move(*parsed);
        }
        it = cache->emplace(bundlePath, std::move(table)).first;
    }
    auto v = it->second.find(key);
    // A value that isn't a string counts as no translation.
    if (v != it->second.end() && v->is_string())
        return v->get<std::string>();
    return englishDefault;
}

}  // namespace platform::bundle
