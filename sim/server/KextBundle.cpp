/*
 * Writes or removes the Info.plist of the driver bundle below a given root. writeKextBundle
 * chooses the content by the JSON type it is given, and plistOf turns a set of keys, from the
 * caller or made up from the running version, into XML through libplist. The text goes into a
 * temporary file beside the target and is then renamed over it, so a reader finds the old or the
 * new list and not a half-written one.
 */
#include "sim/server/KextBundle.h"

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The keys as an XML property list (strings, Booleans, whole numbers from 0; anything else as its
// JSON text, since this libplist writes every integer as unsigned), written by the same library
// the host reads binary bundles with.
std::string plistOf(const json& keys)
{
    // The dictionary takes over each item set in it, so the single plist_free below releases them
    // all.
    plist_t dict = plist_new_dict();
    for (auto& [k, v] : keys.items()) {
        plist_t item;
        if (v.is_string())
            item = plist_new_string(v.get<std::string>().c_str());
        else if (v.is_boolean())
            item = plist_new_bool(v.get<bool>());
        else if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0))
            item = plist_new_uint(v.get<uint64_t>());
        else
            item = plist_new_string(v.dump().c_str());
        plist_dict_set_item(dict, k.c_str(), item);
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(dict, &xml, &length);
    plist_free(dict);
    // libplist allocates the buffer and the caller frees it, hence the copy first. If no XML comes
    // back, the result is an empty text.
    std::string out = xml ? std::string(xml, length) : std::string();
    std::free(xml);
    return out;
}

}  // namespace

bool writeKextBundle(const std::string& root, const json& bundle, const std::string& runningVersion)
{
    fs::path path = fs::path(root) / "Library/Extensions/quiven.kext/Contents/Info.plist";
    std::error_code ec;
    // Only false removes the file, and one that is already absent is no error. A value of true
    // passes this test and ends with the default keys, like null.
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
    // A failure here is not examined, because the stream below then cannot open its file and the
    // function returns false.
    fs::create_directories(path.parent_path(), ec);
    fs::path tmp = path;
    tmp += ".tmp";
    {
        // The inner block closes the stream, so that the text has left its buffer before the file
        // is renamed.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!(out << text))
            return false;
    }
    fs::rename(tmp, path, ec);
    return !ec;
}

}  // namespace sim
