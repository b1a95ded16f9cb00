#include "sim/model/Guid.h"

#include <functional>

#include "driver/guid.h"

namespace sim {

namespace {
// 16 bytes from a seed by a simple mixing of two std::hash values.
Guid16 seedBytes(const std::string& seed)
{
    Guid16 out{};
    uint64_t a = std::hash<std::string>{}(seed), b = std::hash<std::string>{}(seed + "#");
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(a >> (8 * i));
        out[8 + i] = static_cast<uint8_t>(b >> (8 * i));
    }
    return out;
}
}  // namespace

std::optional<Guid16> guidDeviceBytes(const std::string& text)
{
    // The library reads up to a NUL; a text with one inside is no GUID.
    Guid16 bytes;
    if (text.find('\0') != std::string::npos || guid_parse(bytes.data(), text.c_str()) != 0)
        return std::nullopt;
    guid_swap(bytes.data(), bytes.data());
    return bytes;
}

std::string guidText(const Guid16& deviceOrder)
{
    Guid16 textOrder;
    guid_swap(deviceOrder.data(), textOrder.data());
    char text[GUID_TEXT_SIZE];
    guid_unparse(textOrder.data(), text, sizeof text);
    return text;
}

std::string guidFromSeed(const std::string& seed)
{
    char text[GUID_TEXT_SIZE];
    guid_unparse(seedBytes(seed).data(), text, sizeof text);
    return text;
}

std::string uuidFromSeed(const std::string& seed)
{
    // The seed's bytes are the text's: uuid_unparse takes device order.
    Guid16 device;
    uuid_swap(seedBytes(seed).data(), device.data());
    char text[UUID_TEXT_SIZE];
    uuid_unparse(device.data(), text, sizeof text);
    return text;
}

}  // namespace sim
