// The service's password rules, the same the onboarding screens show: an account password has 8
// or more characters (user-perceived) with a digit and a symbol (anything but an ASCII letter or
// digit); a device password, which the recovery codes the service makes must be, 8 to 32 with a
// digit, an upper-case and a lower-case ASCII letter.
#pragma once

#include <string>

namespace sim::cloud {

bool isAccountPassword(const std::string& password);
bool isDevicePassword(const std::string& password);
// A fresh recovery code that is a device password: four groups of five letters and digits.
std::string newRecoveryCode();

}  // namespace sim::cloud
