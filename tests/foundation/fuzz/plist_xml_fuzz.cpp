// The property-list reader over any text: XML, JSON and whatever starts as neither. Each input
// either fails with a message or gives a value; nothing may crash, throw or recurse without end.
#include "foundation/host/PropertyList.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Every value is visited, so that a malformed one (a bad string, say) shows under the sanitizers.
size_t visit(const nlohmann::json& v)
{
    size_t n = 1;
    if (v.is_structured())
        for (const auto& child : v)
            n += visit(child);
    else if (v.is_string())
        n += v.get_ref<const std::string&>().size();
    else if (v.is_binary())
        n += v.get_binary().size();
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = quiven::parsePropertyList(text);
    if (value) {
        if (visit(*value) == 0)
            std::abort();
    } else if (value.error().localizedDescription.empty()) {
        std::abort();  // a refusal always says what is wrong
    }
    return 0;
}
