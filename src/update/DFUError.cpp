/*
 * Gives one fixed key and its localised message, whatever case the error holds.
 */
#include "update/DFUError.h"

#include "foundation/L10n.h"

namespace quiven {

std::string_view DFUError::code() const { return "DFU_JOB_ERROR"; }

std::string DFUError::localizedDescription() const
{
    return L10n::text("DFU_JOB_ERROR", "The operation failed.", "The operation failed.");
}

}  // namespace quiven
