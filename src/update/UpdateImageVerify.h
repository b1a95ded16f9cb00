// The checks of downloaded image bytes: an image is trusted only when the catalogue's own key
// vouches for its bytes, through the ES256 "signature" of its catalogue record (ECDSA P-256 over
// the SHA-256 of the whole file, 64 raw bytes r || s in base64url). Every reader here sees bytes
// from the network or the disk and refuses whatever it cannot read.
#pragma once

#include "cloud/core/CloudAPIKeys.h"
#include "cloud/firmware/FirmwareAPIMetadata.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quiven {

// The 64 raw bytes of a record's "signature"; none for text that is not base64url of 64 bytes.
std::optional<std::vector<uint8_t>> decodeImageSignature(std::string_view text);

// True when one of the key set's "EC" "P-256" keys verifies the record's signature over bytes.
// Keys of other kinds, or whose point is not on the curve, are passed over.
bool verifyImage(std::span<const uint8_t> bytes, const FirmwareAPIMetadata& record, const CloudAPIKeys& keys);

// The whole file; none when it cannot be read (or is not a regular file).
std::optional<std::vector<uint8_t>> readImageFile(const std::filesystem::path& file);

// A stored catalogue record, decoded from its bytes; none when they are not a record.
std::optional<FirmwareAPIMetadata> decodeImageRecord(std::string_view bytes);

}  // namespace quiven
