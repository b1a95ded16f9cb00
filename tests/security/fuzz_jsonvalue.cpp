// Decoding any bytes as a JSONValue either fails cleanly or gives a value that survives
// encoding and decoding again.
#include "security/JSONValue.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = quiven::JSONValue::decode(text);
    if (!value)
        return 0;
    auto encoded = value->encodeText();
    if (!encoded)
        return 0;
    auto again = quiven::JSONValue::decode(std::string_view(*encoded));
    if (!again || !(*again == *value))
        std::abort();
    return 0;
}
