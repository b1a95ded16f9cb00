/*
 * Maps container commands to their names and raw numbers through one table indexed by the enum
 * value, so a new case needs its name at the same position.
 */
#include "device/ContainerOp.h"

#include <array>

namespace quiven {

namespace {

// In the order of the cases.
constexpr std::array<std::string_view, 12> kContainerOpNames = {
    "create", "delete", "attach", "detach", "import", "flush", "terminate", "name", "path", "stat", "password", "verify",
};

}  // namespace

std::string_view containerOpName(ContainerOp op) { return kContainerOpNames[static_cast<size_t>(op)]; }

std::optional<ContainerOp> containerOpFromRaw(int raw)
{
    // The table's size is the upper bound: 11 gives verify, 12 gives none.
    if (raw < 0 || raw >= static_cast<int>(kContainerOpNames.size()))
        return std::nullopt;
    return static_cast<ContainerOp>(raw);
}

}  // namespace quiven
