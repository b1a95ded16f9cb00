// Which registry entries a matching dictionary selects: {"IOProviderClass": class} and an
// optional "IOPropertyMatch" object of property values.
#pragma once

#include "platform/iokit/DriverLink.h"
#include "platform/iokit/IOKit.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace platform::iokit {

// Whether the entry is of the class or derives from it.
bool conforms(const RegistryEntry& e, const std::string& className);
bool matches(const RegistryEntry& e, const Matching& m);
// The entries of the link that the dictionary selects, in the link's order.
std::deque<uint64_t> matchingIds(const std::shared_ptr<DriverLink>& link, const Matching& matching);

}  // namespace platform::iokit
