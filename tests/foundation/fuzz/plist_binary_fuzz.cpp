// The binary property-list road: the nesting guard in front of libplist, then libplist and the
// conversion of its values. Every input is read as a binary list (the magic is put in front when
// it is missing), with the reader's own limit and with a small one. A list that is read must nest
// no deeper than the limit it was read with, and must give the same values when libplist writes
// it out as XML and our XML reader reads that.
#include "foundation/host/BinaryPropertyList.h"
#include "foundation/host/PropertyList.h"

#include <nlohmann/json.hpp>
#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr int kSmallLimit = 3;
constexpr int kReaderLimit = 256;

// Levels of a value as the guard counts them: a scalar is one level, a container one more than
// its tallest member (a keyed-archive reference, {"CF$UID": n}, is a scalar in the list).
size_t levels(const nlohmann::json& v)
{
    if (!v.is_structured() || (v.is_object() && v.size() == 1 && v.contains("CF$UID")))
        return 1;
    size_t tallest = 0;
    for (const auto& child : v)
        tallest = std::max(tallest, levels(child));
    return tallest + 1;
}

// The list as libplist reads it, written out in the XML form; empty when libplist refuses it.
std::string asXml(std::string_view bytes)
{
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return {};
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::string out(xml ? xml : "", xml ? length : 0);
    plist_to_xml_free(xml);
    plist_free(root);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!quiven::isBinaryPropertyList(bytes))
        bytes.insert(0, "bplist00");

    auto small = quiven::parseBinaryPropertyList(bytes, kSmallLimit);
    if (small && levels(*small) > kSmallLimit + 1)
        std::abort();  // the guard let a deeper list through

    auto full = quiven::parseBinaryPropertyList(bytes, kReaderLimit);
    if (small && !full)
        std::abort();  // a higher limit refuses nothing a lower one takes
    if (!full)
        return 0;
    if (levels(*full) > kReaderLimit + 1)
        std::abort();
    // Only a list the guard has passed may go to libplist's own recursion.
    const std::string xml = asXml(bytes);
    // libplist writes a date it cannot put in calendar form as an empty element, which no reader
    // can give back: such a list has no XML form to compare with.
    if (xml.empty() || xml.find("<date/>") != std::string::npos)
        return 0;
    auto again = quiven::parsePropertyList(xml);
    if (again && *again != *full)
        std::abort();  // the two forms of one list give different values
    return 0;
}
