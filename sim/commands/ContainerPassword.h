// Whether a container takes the password a host gives for it: one without protection takes
// any; the device password, given as the device's, opens every protected container while the
// device has one (an inherited container of a device without one takes the empty text); a custom
// container takes its own password; a passkey container is opened by
// its project alone, so it takes only the empty text, and only while the device knows its
// project (a project the device does not know has no passkey that could have unlocked it).
#pragma once

#include "sim/model/Model.h"

#include <string>

namespace sim {

bool containerAccepts(const Device& device, const Namespace& ns, const std::string& password, bool isDevice);

}  // namespace sim
