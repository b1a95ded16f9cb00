// A user interface for tests that never take a device out of use: every disconnect question is
// declined and the report goes nowhere.
#pragma once

#include "deviceapi/UserInterface.h"

namespace quiven::test {

class NoDisconnects : public UserInterface {
public:
    ModalResponse confirmDisconnect(const std::optional<LogHWConf>&, const std::optional<LogFWInfo>&,
                                    const std::string&) override
    {
        return ModalResponse::cancel;
    }
    ModalResponse confirmDaisyChain(const std::optional<LogHWConf>&, const std::optional<LogFWInfo>&,
                                    const std::string&) override
    {
        return ModalResponse::cancel;
    }
    void disconnectFinished(const std::optional<LogHWConf>&, const std::optional<LogFWInfo>&, const std::string&,
                            const std::optional<LocalizedError>&) override
    {
    }
};

}  // namespace quiven::test
