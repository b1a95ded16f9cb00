#include "sim/server/KextBundle.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string xmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string plistOf(const json& keys)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n<dict>\n";
    for (auto& [k, v] : keys.items()) {
        out += "\t<key>" + xmlEscape(k) + "</key>\n";
        if (v.is_string())
            out += "\t<string>" + xmlEscape(v.get<std::string>()) + "</string>\n";
        else if (v.is_boolean())
            out += v.get<bool>() ? "\t<true/>\n" : "\t<false/>\n";
        else if (v.is_number_integer())
            out += "\t<integer>" + v.dump() + "</integer>\n";
        else
            out += "\t<string>" + xmlEscape(v.dump()) + "</string>\n";
    }
    return out + "</dict>\n</plist>\n";
}

}  // namespace

bool writeKextBundle(const std::string& root, const json& bundle, const std::string& runningVersion)
{
    fs::path path = fs::path(root) / "Library/Extensions/quiven.kext/Contents/Info.plist";
    std::error_code ec;
    if (bundle.is_boolean() && !bundle.get<bool>()) {
        fs::remove(path, ec);
        return true;
    }
    std::string text;
    if (bundle.is_string())
        text = bundle.get<std::string>();
    else if (bundle.is_object())
        text = plistOf(bundle);
    else
        text = plistOf({{"CFBundleIdentifier", "com.quiven.kext"},
                        {"CFBundleShortVersionString", runningVersion},
                        {"CFBundleVersion", runningVersion},
                        {"com.quiven.version", runningVersion}});
    fs::create_directories(path.parent_path(), ec);
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!(out << text))
            return false;
    }
    fs::rename(tmp, path, ec);
    return !ec;
}

}  // namespace sim
