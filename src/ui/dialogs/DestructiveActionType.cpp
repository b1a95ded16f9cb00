#include "ui/dialogs/DestructiveActionType.h"

namespace quiven {

std::string_view DestructiveActionType::rawValue() const
{
    switch (case_) {
    case Case::eraseOrphan: return "eraseOrphan";
    case Case::eraseDevice: return "eraseDevice";
    case Case::deleteContainer: return "deleteContainer";
    }
    return {};
}

std::string destructiveActionIdentifier(const std::string& fguid, const std::optional<std::string>& nguid,
                                        const DestructiveActionType& actionType)
{
    std::string id = fguid;
    id += '-';
    id += nguid.value_or("");
    id += '-';
    id += actionType.rawValue();
    return id;
}

}  // namespace quiven
