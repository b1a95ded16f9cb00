// Decodes arbitrary text with both alphabets into outputs of every small size; whatever decodes
// must stay within its output, and encoding any input must decode back to it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t cap : {size_t(0), size_t(1), size / 2, size}) {
        // Exactly cap bytes on the heap, so AddressSanitizer sees any write past them.
        std::vector<uint8_t> out(cap);
        base64_decode(text, size, out.data(), cap);
        base64url_decode(text, size, out.data(), cap);
    }
    std::vector<char> encoded((size + 2) / 3 * 4 + 1);
    for (bool url : {false, true}) {
        int rc = url ? base64url_encode(data, size, encoded.data(), encoded.size())
                     : base64_encode(data, size, encoded.data(), encoded.size());
        if (rc != 0)
            std::abort();
        std::vector<uint8_t> back(size + 1);
        size_t len = std::strlen(encoded.data());
        rc = url ? base64url_decode(encoded.data(), len, back.data(), back.size())
                 : base64_decode(encoded.data(), len, back.data(), back.size());
        if (rc != 0 || std::memcmp(back.data(), data, size) != 0)
            std::abort();
    }
    return 0;
}
