// Stand-in for the program's main bundle: its identifier, its Info dictionary (versions,
// TeamIDPrefix and the other keys the programs read) and where its resources lie. Each program
// installs its own at start; tests and tools that install none get an empty identifier, an empty
// dictionary and the resources folder found as resourceDirectory() says.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform::bundle {

struct BundleInfo {
    std::string identifier;            // "" when the program has none
    nlohmann::json info = nlohmann::json::object();
    std::string resourceDirectory;     // "" means the default below
    std::string bundleDirectory;       // the program's own folder; "" means the executable's
};

// Installs the main bundle; also makes the identifier the unified log's default subsystem.
void installMain(BundleInfo bundle);
// The installed bundle, or the default one.
BundleInfo main();

// The resource folder: the main bundle's, else $QUIVEN_RESOURCES, else that of an installed
// program (../share/quiven/resources from its executable's folder), else the source tree's.
std::string resourceDirectory();
std::string bundleDirectory();

// The textual form of an Info value (a number or Boolean in its textual form); none when absent
// or when the value has no textual form (an array or object).
std::optional<std::string> infoString(const std::string& key);
// The Info value "TeamIDPrefix" in its textual form, "" when absent.
std::string teamIDPrefix();

// The path of the resource file "<name>.<extension>" in the resource folder, as the platform's
// bundle finds a resource by name and extension; none when no regular file is there or the name
// or extension would leave the folder.
std::optional<std::string> pathForResource(const std::string& name, const std::string& extension);

// Finds a resource bundle folder by name, first in the resource folder, then in the program's
// own folder; none when neither holds it.
std::optional<std::string> locateResourceBundle(const std::string& name);
// Looks a key up in a resource bundle's string table ("Localizable.json", an object of key to
// text); the English default when the bundle has no translation.
std::string localizedString(const std::string& bundlePath, const std::string& key,
                            const std::string& englishDefault);

}  // namespace platform::bundle
