// Feeds arbitrary bytes to the readers that see a downloaded image before it is kept: the
// catalogue record as stored beside an image, the record's signature text and the image's own
// bytes, split at the first two NUL bytes. No reader may crash, and no image may pass: the key
// set is one whose private half nobody holds, so every input is a forgery that must be refused.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/UpdateImageVerify.h"

using namespace quiven;

namespace {

CloudAPIKeys keys()
{
    CloudAPIKeys set;
    // The curve's base point: a valid key whose discrete logarithm is 1, so a signature under it
    // can be made only by one who chose it; the fuzzer does not search for that.
    set.keys.push_back({"EC", "sig", "P-256", "axfR8uEsQkf4vOblY6RA8ncDfYEt6zOg9KE5RdiYwpY",
                        "T-NC4v4af5uO5-tKfA-eFivOM1drMV7Oy7ZAaDe_UfU", "base"});
    // Keys the check passes over: another kind, and a point off the curve.
    set.keys.push_back({"RSA", "sig", "", "AQAB", "AQAB", "rsa"});
    set.keys.push_back({"EC", "sig", "P-256", "AQ", "AQ", "off-curve"});
    return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const CloudAPIKeys set = keys();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\0');
    const std::string_view recordText = input.substr(0, first);
    const std::string_view rest = first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
    const size_t second = rest.find('\0');
    const std::string_view signature = rest.substr(0, second);
    const std::string_view image = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(image.data()), image.size());

    if (auto decoded = decodeImageSignature(signature); decoded && decoded->size() != 64)
        std::abort();
    FirmwareAPIMetadata record;
    if (auto stored = decodeImageRecord(recordText)) {
        record = *stored;
        if (verifyImage(bytes, record, set))
            std::abort();
    }
    record.signature = std::string(signature);
    if (verifyImage(bytes, record, set))
        std::abort();
    return 0;
}
