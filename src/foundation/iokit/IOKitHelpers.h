// The thin layer over IOKit that the driver client and the device client share, and the facts
// the system needs of the host from the registry. Free functions without state; they run on the
// caller's thread and release every reference they obtain. Log lines go to appLog.
#pragma once

#include "platform/iokit/IOKit.h"

#include <optional>
#include <string>

namespace quiven {

namespace iok = platform::iokit;

// Installs the publish and the terminate notification for the class on the port and then calls
// published(refcon, *publishedIterator) and terminated(refcon, *terminatedIterator) once each, so
// that existing services are reported now and the iterators are armed. When an installation
// fails it logs "failed to install publish|terminated notification for <class>" and stops
// (the publish notification stays when only the second fails); neither callback runs then.
void addIOServiceNotifications(const char* className, iok::IONotificationPortRef port,
                               iok::IOServiceMatchingCallback published, iok::io_iterator_t* publishedIterator,
                               iok::IOServiceMatchingCallback terminated, iok::io_iterator_t* terminatedIterator,
                               void* refcon);

// The key's value on the entry or the nearest ancestor that has it; nothing when none has.
std::optional<iok::Property> searchIORegistryProperty(iok::io_registry_entry_t service, const char* key);

// Takes and releases every object still in the iterator.
void drainIterator(iok::io_iterator_t iterator);

// Whether other devices hang behind this device port (a "quivenPort" entry): false when the
// registry says otherwise or cannot be read.
bool isPortDaisyChained(iok::io_registry_entry_t service);

// The host's model ("model" of the platform expert), or nothing.
std::optional<std::string> hostModel();
// The host's serial number, else its platform UUID, else the platform expert's name, else
// "serial_unknown".
std::string hostSerialNumber();

// The first four bytes of a data property as a little-endian number; nothing when the value is
// not data or is shorter than four bytes.
std::optional<uint32_t> dataAsUInt32(const std::optional<iok::Property>& value);

}  // namespace quiven
