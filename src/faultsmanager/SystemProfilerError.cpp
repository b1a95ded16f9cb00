/*
 * Turns a failed run into text for the log; a process failure takes precedence over a decoding
 * one, and neither gives empty text.
 */
#include "faultsmanager/SystemProfilerError.h"

namespace quiven {

std::string SystemProfilerError::localizedDescription() const
{
    if (process)
        return process->localizedDescription();
    if (decoding)
        return decoding->describe();
    return {};
}

}  // namespace quiven
