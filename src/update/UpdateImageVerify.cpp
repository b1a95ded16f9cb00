/*
 * Decides whether an image's bytes match the signature in its catalogue record, and reads the file
 * and the record needed for that. readImageFile() supplies bytes and decodeImageRecord() a record;
 * verifyImage() takes both, decodes the signature and tries the given keys. Unreadable input comes
 * back as an empty optional or as false, without a reason.
 */
#include "update/UpdateImageVerify.h"

#include "json/Json.h"
#include "security/Base64.h"
#include "security/CryptoECDSA.h"
#include "security/Encoding.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace quiven {

namespace {

bool isBase64urlCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::optional<std::vector<uint8_t>> decodeImageSignature(std::string_view text)
{
    // Trailing padding is allowed; anything else outside the alphabet is not a signature.
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // The URL alphabet is checked before the conversion, so text in the ordinary base64 alphabet,
    // with "+" or "/", is refused.
    if (text.empty() || !std::all_of(text.begin(), text.end(), isBase64urlCharacter))
        return std::nullopt;
    auto bytes = base64Decode(Encoding::b64urlToBase64(text));
    // Without padding, 64 bytes take 86 characters: 86 times 6 is 516 bits, which is 64 bytes and
    // 4 spare bits.
    if (!bytes || bytes->size() != 64)
        return std::nullopt;
    return bytes;
}

bool verifyImage(std::span<const uint8_t> bytes, const FirmwareAPIMetadata& record, const CloudAPIKeys& keys)
{
    const auto signature = decodeImageSignature(record.signature);
    if (!signature)
        return false;
    // An unusable key or a failed verification only moves on to the next key, so one bad entry
    // does not hide a good one. An empty key set gives false.
    for (const auto& key : keys.keys) {
        if (key.type != "EC" || key.curve != "P-256")
            continue;
        auto ec = Crypto::ECDSA::withCoordinates(Encoding::b64urlToBase64(key.pointX),
                                                 Encoding::b64urlToBase64(key.pointY));
        if (!ec)
            continue;
        auto verified = Crypto::verifySignature(ec->publicKey, bytes, *signature,
                                                platform::security::kSecKeyAlgorithmECDSASignatureMessageX962SHA256);
        if (verified && *verified)
            return true;
    }
    return false;
}

std::optional<std::vector<uint8_t>> readImageFile(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg() reports failure as -1, which must not reach the conversion to size_t below.
    if (size < 0)
        return std::nullopt;
    in.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // An empty file gives an empty vector, not a failure; a read that falls short of the measured
    // size gives none.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size))
        return std::nullopt;
    return bytes;
}

std::optional<FirmwareAPIMetadata> decodeImageRecord(std::string_view bytes)
{
    auto decoded = json::decode<FirmwareAPIMetadata>(std::string(bytes));
    return decoded ? std::optional<FirmwareAPIMetadata>(std::move(*decoded)) : std::nullopt;
}

}  // namespace quiven
