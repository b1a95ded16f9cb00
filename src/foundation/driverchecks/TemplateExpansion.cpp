/*
 * Encodes the document as JSON text and runs the expander over it twice, first without a buffer to
 * learn the length, then into one of that size.
 */
#include "foundation/driverchecks/TemplateExpansion.h"

#include "driver/vars.h"

#include <cstring>
#include <vector>

namespace quiven {

std::string expandTemplate(const std::string& templ, const json::Value& document)
{
    std::string text;
    try {
        text = document.dump();
    } catch (const json::Value::exception&) {
        return {};
    }
    if (text.empty())
        return {};
    long length = json_expand_template(text.c_str(), templ.c_str(), nullptr, 0);
    if (length < 0)
        return {};
    // The added byte leaves room for a closing NUL, so even a length of 0 gives a non-empty
    // buffer.
    std::vector<char> buffer(static_cast<size_t>(length) + 1, 0);
    json_expand_template(text.c_str(), templ.c_str(), buffer.data(), buffer.size());
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

}  // namespace quiven
