#include "label/service/Environment.h"

#include "platform/bundle/Bundle.h"

namespace quiven {

bool Environment::isEPDEditorEnabled()
{
    const nlohmann::json info = platform::bundle::main().info;
    const auto value = info.find("EPD_EDITOR_ENABLED");
    // Only the text counts: a Boolean true in the Info is not the switch's "yes".
    return value != info.end() && value->is_string() && value->get<std::string>() == "yes";
}

}  // namespace quiven
