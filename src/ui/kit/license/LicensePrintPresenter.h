// Runs a print of the licence text for the user, modally, until they close its panel: the
// preview dialog in the applications, a recording presenter in tests.
#pragma once

namespace quiven {

class LicensePrintJob;

class LicensePrintPresenter {
public:
    virtual ~LicensePrintPresenter() = default;
    virtual void run(const LicensePrintJob& job) = 0;
};

}  // namespace quiven
