// Why a support mail could not be opened.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

enum class SupportTicketError { invalidTitleOrContent, noURLHandler };

// "SUPPORT_TICKET_INVALID_TITLE_OR_CONTENT", "SUPPORT_TICKET_NO_URL_HANDLER".
std::string_view code(SupportTicketError error);
// The error's text from the program's strings table, else its English default.
std::string localizedDescription(SupportTicketError error);

}  // namespace quiven
