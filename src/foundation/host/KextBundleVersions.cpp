#include "foundation/host/KextBundleVersions.h"

#include "foundation/host/AppLog.h"
#include "foundation/host/PropertyList.h"
#include "platform/filemanager/SystemFolders.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>

namespace quiven {

std::string kextInfoPlistPath()
{
    return platform::filemanager::systemRoot() + "/Library/Extensions/quiven.kext/Contents/Info.plist";
}

KextBundleVersions kextBundleVersions(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return {};
    auto plist = parsePropertyList(bytes.str());
    if (!plist) {
        appLog().log(fmt::format("error reading kext plist at {}: {}", path, plist.error().localizedDescription));
        return {};
    }
    if (!plist->is_object())
        return {};
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = plist->find(key);
        if (it == plist->end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    return {text("CFBundleShortVersionString"), text("CFBundleVersion"), text("com.quiven.version")};
}

}  // namespace quiven
