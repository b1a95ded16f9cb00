// The published images of the firmware catalogue, made at start from the scenario's "images":
// each one a stand-in firmware file (sim/commands/FirmwareImage.h) with its catalogue entry,
// signed with the catalogue's own ES256 key. Its "signature" is base64url r || s of ECDSA P-256
// over the file's SHA-256, checkable under the key set of …/firmware/v1/verification_keys.
#pragma once

#include "sim/cloud/EsKey.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace sim::cloud {

struct CatalogueImage {
    nlohmann::json entry;  // FirmwareAPIMetadata, as the catalogue sends it
    std::vector<uint8_t> file;

    std::string name() const { return entry["image_name"]; }
    std::string version() const { return entry["image_version"]; }
};

class FirmwareCatalogue {
public:
    static constexpr const char* kImageNames[] = {"quiven-dorvex", "quiven-tessuk", "quiven-macOS"};
    static constexpr const char* kBuildAttrs = "RDKX";
    static constexpr const char* kStabilities[] = {"nightly", "weekly", "major", "minor", "micro"};
    static constexpr const char* kTags[] = {"official", "beta", "internal", "support"};

    explicit FirmwareCatalogue(EsKey key) : key_(std::move(key)) {}
    // The key kept from an earlier run, in place of the one made at construction.
    void setKey(EsKey key) { key_ = std::move(key); }
    // Replaces the images by those of the list; on an error nothing changes.
    std::expected<void, std::string> load(const nlohmann::json& images);

    // The image names' entries, newest version first.
    std::vector<const CatalogueImage*> versions(const std::string& name) const;
    // By the bare version or the version, "+" and the build attributes' letters.
    const CatalogueImage* find(const std::string& name, const std::string& version) const;
    // The key set: the leading keys a test listed, then the catalogue's own signing key.
    nlohmann::json verificationKeys() const
    {
        nlohmann::json keys = leadingKeys_;
        keys.push_back(key_.jwk());
        return {{"keys", keys}};
    }
    // Keys listed before the signing key from now on (an empty list: none).
    void setLeadingKeys(nlohmann::json keys) { leadingKeys_ = keys.is_array() ? std::move(keys) : nlohmann::json::array(); }
    nlohmann::json view() const;  // the entries, without the files

    static bool isImageName(const std::string& name);
    // True when a version text is newer than another: their runs of digits compared as numbers.
    static bool newer(const std::string& a, const std::string& b);

private:
    std::expected<CatalogueImage, std::string> make(const nlohmann::json& spec) const;

    EsKey key_;
    nlohmann::json leadingKeys_ = nlohmann::json::array();
    std::vector<CatalogueImage> images_;
};

}  // namespace sim::cloud
