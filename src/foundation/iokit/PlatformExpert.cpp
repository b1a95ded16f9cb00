/*
 * Reads the host's model and an identifying text from the registry. The model comes from the
 * service matched by class name, the identifier from the first child of the registry root. Handles
 * are released by hand here, so each release stands before the next early return, and a new return
 * has to keep to that order.
 */
#include "foundation/iokit/IOKitHelpers.h"

#include "security/Utf8.h"

#include <nlohmann/json.hpp>

namespace quiven {

namespace {

// Text of white space alone becomes empty. For "  AB \n" the first kept position is 2 and the last
// is 3, so two characters are returned.
std::string trimmed(const std::string& text)
{
    const char* space = " \t\n\r\v\f";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

std::optional<std::string> hostModel()
{
    iok::io_service_t expert = iok::IOServiceGetMatchingService(iok::kIOMainPortDefault,
                                                                iok::IOServiceMatching("IOPlatformExpertDevice"));
    if (!expert)
        return std::nullopt;
    auto model = iok::IORegistryEntryCreateCFProperty(expert, "model");
    iok::IOObjectRelease(expert);
    if (!model || !model->is_binary())
        return std::nullopt;
    const auto& bytes = model->get_binary();
    // The value ends in its NUL; a value of no bytes at all has no text.
    if (bytes.empty())
        return std::nullopt;
    // Leaves out the final byte: 'A', 'B', NUL becomes "AB", and a lone NUL becomes an empty text
    // that is present, not absent.
    std::string text(bytes.begin(), bytes.end() - 1);
    if (!isValidUtf8(text))
        return std::nullopt;
    return text;
}

std::string hostSerialNumber()
{
    // Returned unchanged when the root or its first child cannot be obtained, or when none of the
    // three sources below answers.
    std::string result = "serial_unknown";
    iok::io_registry_entry_t root = iok::IORegistryGetRootEntry(iok::kIOMainPortDefault);
    if (!root)
        return result;
    iok::io_iterator_t children = 0;
    iok::io_registry_entry_t expert = 0;
    if (iok::IORegistryEntryGetChildIterator(root, iok::kIOServicePlane, &children) == iok::kIOReturnSuccess) {
        // Zero when the root has no children, which the check after the releases catches.
        expert = iok::IOIteratorNext(children);
        iok::IOObjectRelease(children);
    }
    iok::IOObjectRelease(root);
    if (!expert)
        return result;
    auto serial = iok::IORegistryEntryCreateCFProperty(expert, "IOPlatformSerialNumber");
    auto uuid = iok::IORegistryEntryCreateCFProperty(expert, "IOPlatformUUID");
    // The sources are tried in order and chosen by whether the value is text, not by what it
    // contains. Only the two properties are trimmed; the entry's name is taken as it is.
    iok::io_name_t name{};
    if (serial && serial->is_string())
        result = trimmed(serial->get<std::string>());
    else if (uuid && uuid->is_string())
        result = trimmed(uuid->get<std::string>());
    else if (iok::IORegistryEntryGetName(expert, name) == iok::kIOReturnSuccess)
        result = name;
    iok::IOObjectRelease(expert);
    return result;
}

}  // namespace quiven
