/*
 * Maps each support mail error to a fixed code and to a text for the user, the code also serving
 * as the lookup key for that text.
 */
#include "foundation/support/SupportTicketError.h"

#include "foundation/L10n.h"

namespace quiven {

std::string_view code(SupportTicketError error)
{
    switch (error) {
    case SupportTicketError::invalidTitleOrContent: return "SUPPORT_TICKET_INVALID_TITLE_OR_CONTENT";
    case SupportTicketError::noURLHandler: return "SUPPORT_TICKET_NO_URL_HANDLER";
    }
    // Reached only for a value that is no enumerator; the text function returns an empty string
    // then.
    return "SUPPORT_TICKET_NO_URL_HANDLER";
}

std::string localizedDescription(SupportTicketError error)
{
    switch (error) {
    case SupportTicketError::invalidTitleOrContent:
        return L10n::text(code(error), "The title or content of the support ticket contains invalid characters.", "");
    case SupportTicketError::noURLHandler: return L10n::text(code(error), "No mail client is installed.", "");
    }
    return {};
}

}  // namespace quiven
