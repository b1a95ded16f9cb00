/*
 * Derives where items live from the mode and the bundle's Info.plist; both group functions share
 * one helper and differ only in the suffix they pass.
 */
#include "kelvora/KeychainMode.h"

#include "platform/bundle/Bundle.h"

namespace quiven {
namespace {

std::optional<std::string> prefixedGroup(KeychainMode mode, const char* suffix)
{
    if (mode != KeychainMode::app)
        return std::nullopt;
    // A local copy, so the iterator found next stays valid until the prefix has been read.
    const nlohmann::json info = platform::bundle::main().info;
    auto prefix = info.find("TeamIDPrefix");
    if (prefix == info.end() || !prefix->is_string())
        return std::nullopt;
    // Nothing is put between the parts: a prefix "ABC." gives "ABC.com.quiven.kelvora".
    return prefix->get<std::string>() + suffix;
}

}  // namespace

std::optional<std::string> kelvoraAccessGroup(KeychainMode mode)
{
    return prefixedGroup(mode, "com.quiven.kelvora");
}

std::optional<std::string> passkeyAccessGroup(KeychainMode mode)
{
    return prefixedGroup(mode, "com.quiven.passkeys");
}

bool synchronizes(KeychainMode mode) { return mode == KeychainMode::app; }

}  // namespace quiven
