/*
 * Turns an error entry into display text, passing its English wording as fallback.
 */
#include "cloud/core/ServerAPIError.h"

#include "cloud/core/CloudText.h"

namespace quiven {

std::string serverErrorText(const ServerErrorEntry& entry)
{
    return cloudText(entry.code, entry.english, entry.english);
}

}  // namespace quiven
