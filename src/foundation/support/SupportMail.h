// Opens a new message to the maker's support in the user's mail client; the application itself
// sends nothing.
#pragma once

#include "foundation/support/SupportTicketError.h"

#include <functional>
#include <optional>
#include <string>

namespace platform::workspace {
class Workspace;
}

namespace quiven {

// Receives nothing on success, else why the message could not be opened.
using SupportMailCompletion = std::function<void(std::optional<SupportTicketError>)>;

// Addresses the support mailbox (CONTACT_SUPPORT_BASE_URL) with the subject and the body as
// they are, and has the workspace open it. Calls the completion, when given, exactly once before
// it returns. Runs on the caller's thread.
void openSupportMail(const std::string& subject, const std::string& body, const SupportMailCompletion& completion = {});
void openSupportMail(const std::string& subject, const std::string& body, const SupportMailCompletion& completion,
                     platform::workspace::Workspace& workspace);

}  // namespace quiven
