#include "foundation/GuidBytes.h"

#include "driver/guid.h"

namespace quiven {

std::optional<GuidBytes> guidBytes(const std::string& text)
{
    // The parser stores the device's field order; swapping back gives the order of the text.
    GuidBytes deviceOrder{};
    if (uuid_parse(deviceOrder.data(), text.c_str()) != 0)
        return std::nullopt;
    GuidBytes bytes{};
    uuid_swap(deviceOrder.data(), bytes.data());
    return bytes;
}

}  // namespace quiven
