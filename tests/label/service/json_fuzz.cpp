// Feeds any bytes to the grid documents' JSON decoding as text read from a device: a document
// either fails or decodes into a tree that writes out and reads back as the same tree; the key
// path and placeholder lookups run over what decoded, and the comment stripper over the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "label/service/EPDJSONFiles.h"
#include "label/service/EPDJSONValue.h"

namespace {

void visit(const quiven::EPDJSONValue& value)
{
    (void)value.templateVariableName();
    if (const auto* members = value.dictionaryValue())
        for (const auto& [key, member] : *members) {
            (void)quiven::valueAtKeyPath(key, value);
            visit(member);
        }
    if (const auto* elements = std::get_if<quiven::EPDJSONValue::Array>(&value.payload()))
        for (const auto& element : *elements)
            visit(element);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)quiven::stripLeadingComments(text);
    auto value = quiven::decodeEPDJSONValue(text);
    if (!value)
        return 0;
    visit(*value);
    auto again = quiven::decodeEPDJSONValue(quiven::encodeEPDJSONValue(*value));
    if (!again || !(*again == *value))
        std::abort();
    return 0;
}
