// The user interface of a host whose containers need no password: an accept attaches at once,
// disconnect questions are declined and fault reports go nowhere.
#pragma once

#include "support/NoDisconnects.h"

namespace quiven::test {

class PasswordlessInterface : public NoDisconnects {
public:
    void passwordEntryNeeded(StoragePasswordState, const std::string&, const std::string&, bool,
                             PasswordCompletion completion) override
    {
        completion(ModalResponse::OK, std::nullopt, false);
    }
    void faultsReported(const std::string&, const std::optional<FaultDictionary>&) override {}
};

}  // namespace quiven::test
