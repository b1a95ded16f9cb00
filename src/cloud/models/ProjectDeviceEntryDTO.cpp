/*
 * Reads a device entry from a positional array and writes it as a keyed object. Decoding first
 * settles that there is an array with at least one element, then takes the trailing positions
 * through a helper that tolerates a short array.
 */
#include "cloud/models/ProjectDeviceEntryDTO.h"

namespace quiven::json {
namespace {

// The element at the position, absent when the array ends before it or it is null.
template <class T>
Result<std::optional<T>> optionalDeviceEntryElement(const Node& array, size_t index)
{
    // Tested before indexing, so no position past the end is touched: an array of two elements
    // stops here for index 2.
    if (index >= array.value.size())
        return std::optional<T>{};
    // Decoding as an optional lets null count as absent, while a present but unknown state, such
    // as 2, still fails.
    return decodeNode<std::optional<T>>(array.element(array.value[index], index));
}

}  // namespace

Result<ProjectDeviceEntryDTO> Coder<ProjectDeviceEntryDTO>::decode(const Node& n)
{
    if (!n.value.is_array())
        return std::unexpected(n.typeMismatch("an array"));
    // No element 0 exists, so the array itself fills the value argument and the error is made for
    // position 0.
    if (n.value.empty())
        return std::unexpected(n.element(n.value, 0).error("required element is missing"));
    ProjectDeviceEntryDTO entry;
    QV_TRY(entry.fguid, decodeNode<std::string>(n.element(n.value[0], 0)));
    QV_TRY(entry.accessLevel, optionalDeviceEntryElement<ACLAccessLevel>(n, 1));
    QV_TRY(entry.state, optionalDeviceEntryElement<ProjectDeviceState>(n, 2));
    return entry;
}

Value Coder<ProjectDeviceEntryDTO>::encode(const ProjectDeviceEntryDTO& entry)
{
    ObjectWriter w;
    w.set("fguid", entry.fguid);
    w.setOptional("accessLevel", entry.accessLevel);
    w.setOptional("state", entry.state);
    return w.take();
}

}  // namespace quiven::json
