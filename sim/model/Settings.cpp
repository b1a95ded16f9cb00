/*
 * Converts the settings of the device and of a container to and from JSON, and makes, replaces and
 * decodes the container's media key. Reading gives a missing member its default, so partial
 * objects load, while value() throws on a member of the wrong type. The key is held as hexadecimal
 * text, and a new one enters through setKey, whether random or given.
 */
#include "sim/model/Settings.h"

#include "sim/model/Hex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <nlohmann/json.hpp>

namespace sim {

using nlohmann::json;

DeviceSettings DeviceSettings::fromJson(const json& j)
{
    DeviceSettings s;
    s.c1Text = j.value("c1", "");
    s.firstPowerOnMs = j.value("firstPowerOnMs", int64_t{0});
    // Only an explicit null turns this off; a missing member or another value leaves it on. toJson
    // writes null for the off state and no member for the on state.
    s.mguid = !(j.contains("mguid") && j["mguid"].is_null());
    s.mode = j.value("mode", int64_t{0});
    s.lost = j.value("lost", false);
    s.mute = j.value("mute", false);
    s.battery = j.value("battery", true);
    s.activity = j.value("activity", true);
    s.sidelight = j.value("sidelight", true);
    s.nssr = j.value("nssr", std::vector<std::string>{});
    s.coreSize = j.value("coreSize", uint64_t{0});
    s.core = j.value("core", uint64_t{0});
    s.identify = j.value("identify", uint64_t{0});
    s.restartMs = j.value("restartMs", int64_t{2000});
    s.bleRestart = j.value("bleRestart", uint64_t{0});
    s.bleIdentify = j.value("bleIdentify", uint64_t{0});
    s.soundReset = j.value("soundReset", uint64_t{0});
    s.badText = j.value("badText", std::vector<std::string>{});
    return s;
}

json DeviceSettings::toJson() const
{
    json out = {{"c1", c1Text}, {"firstPowerOnMs", firstPowerOnMs}, {"mode", mode}, {"lost", lost}, {"mute", mute},
                {"battery", battery}, {"activity", activity}, {"sidelight", sidelight}, {"nssr", nssr},
                {"coreSize", coreSize}, {"core", core}, {"identify", identify}, {"restartMs", restartMs},
                {"bleRestart", bleRestart}, {"bleIdentify", bleIdentify}, {"soundReset", soundReset}};
    if (!mguid)
        out["mguid"] = nullptr;
    if (!badText.empty())
        out["badText"] = badText;
    return out;
}

ContainerSettings ContainerSettings::fromJson(const json& j)
{
    ContainerSettings s;
    s.path = j.value("path", "");
    s.stat = hexBytes(j.value("stat", ""));
    s.writeProtected = j.value("writeProtected", false);
    s.weakBinding = j.value("weakBinding", false);
    s.keyHex = j.value("key", "");
    return s;
}

json ContainerSettings::toJson(bool withKey) const
{
    json j = {{"path", path}, {"stat", hexText(stat.data(), stat.size())}, {"writeProtected", writeProtected},
              {"weakBinding", weakBinding}};
    if (withKey) {
        j["key"] = keyHex;
    } else if (!keyHex.empty()) {
        // The fingerprint is the first 8 of the 32 bytes of a SHA-256 taken over the key's
        // hexadecimal text, not over its raw bytes. Without a key, neither "key" nor "keyId"
        // appears in this view.
        std::array<unsigned char, 32> digest{};
        unsigned int n = 0;
        EVP_Digest(keyHex.data(), keyHex.size(), digest.data(), &n, EVP_sha256(), nullptr);
        j["keyId"] = hexText(digest.data(), 8);
    }
    return j;
}

void ContainerSettings::ensureKey()
{
    if (!keyHex.empty())
        return;
    std::array<uint8_t, 32> raw{};
    RAND_bytes(raw.data(), static_cast<int>(raw.size()));
    setKey(raw.data(), raw.size());
    // setKey has made its own text from raw, so the binary copy is overwritten before it goes out
    // of scope.
    OPENSSL_cleanse(raw.data(), raw.size());
}

std::vector<uint8_t> ContainerSettings::keyBytes() const
{
    return hexBytes(keyHex);
}

void ContainerSettings::setKey(const uint8_t* bytes, size_t size)
{
    // The assignment below may reuse or free the old buffer without clearing it, so the old key's
    // characters are overwritten first.
    if (!keyHex.empty())
        OPENSSL_cleanse(keyHex.data(), keyHex.size());
    keyHex = hexText(bytes, size);
}

}  // namespace sim
