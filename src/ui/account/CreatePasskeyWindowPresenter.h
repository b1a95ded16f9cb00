// The provisioning service's progress window in the applications: a custom window of the default
// size with an enabled close button and no title, hosting the passkey progress panel over the
// service's model. Installed once at start with ProvisioningService::setProgressPresenter.
#pragma once

#include "deviceaccount/provisioning/ProgressWindowPresenter.h"

namespace quiven {

class CreatePasskeyWindowPresenter : public ProgressWindowPresenter {
public:
    // Main thread only.
    std::shared_ptr<ProgressWindow> open(std::shared_ptr<CreatePasskeyViewModel> model) override;
};

}  // namespace quiven
