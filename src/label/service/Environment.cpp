#include "label/service/Environment.h"

#include "platform/bundle/Bundle.h"

#include <algorithm>
#include <string>

namespace quiven {

bool Environment::isEPDEditorEnabled()
{
    const nlohmann::json info = platform::bundle::main().info;
    const auto value = info.find("EPD_EDITOR_ENABLED");
    // Only a text counts: a Boolean true or the text "true" is not the switch's "yes".
    if (value == info.end() || !value->is_string())
        return false;
    std::string text = value->get<std::string>();
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return text == "yes";
}

}  // namespace quiven
