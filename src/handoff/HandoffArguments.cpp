/*
 * Serializes a job's arguments into an aligned buffer and works out which controller id belongs to
 * this host.
 */
#include "handoff/HandoffArguments.h"

#include "foundation/host/HostInfo.h"

#include <limits>

namespace quiven {

std::expected<AlignedBuffer, JSONCodingError> HandoffArguments::encodedBuffer() const
{
    std::string text;
    try {
        text = json::encode(*this);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(JSONCodingError{e.what()});
    }
    auto buffer = AlignedBuffer::copyOf(text);
    if (!buffer)
        return std::unexpected(JSONCodingError{"no memory for the hand-over arguments"});
    return std::move(*buffer);
}

uint16_t HandoffArguments::localControllerID() const { return localControllerID(kextHostID()); }

uint16_t HandoffArguments::localControllerID(const std::optional<std::string>& hostId) const
{
    if (!hostId || !src || !src->hostid || !dst || !dst->hostid)
        return 0;
    std::optional<int64_t> cntlid;
    // The source is tested first and decides alone: if its host id matches but it has no
    // controller id, the result is 0 even when the destination has the same host id.
    if (*hostId == *src->hostid)
        cntlid = src->cntlid;
    else if (*hostId == *dst->hostid)
        cntlid = dst->cntlid;
    // Checked before narrowing, since the cast would wrap: 65537 would become 1, a plausible but
    // wrong id.
    if (!cntlid || *cntlid < 0 || *cntlid > std::numeric_limits<uint16_t>::max())
        return 0;
    return static_cast<uint16_t>(*cntlid);
}

}  // namespace quiven
