/*
 * Builds a support address with the subject and body as its query and hands it to the workspace to
 * open. Each outcome goes through one local helper, which reports to the completion before the
 * function returns.
 */
#include "foundation/support/SupportMail.h"

#include "platform/workspace/Workspace.h"
#include "security/links/HelpLinkConstants.h"

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

namespace quiven {

void openSupportMail(const std::string& subject, const std::string& body, const SupportMailCompletion& completion)
{
    openSupportMail(subject, body, completion, platform::workspace::Workspace::shared());
}

void openSupportMail(const std::string& subject, const std::string& body, const SupportMailCompletion& completion,
                     platform::workspace::Workspace& workspace)
{
    auto finish = [&](std::optional<SupportTicketError> error) {
        if (completion)
            completion(error);
    };
    // Every character outside the unreserved set is escaped, "%", "&", "+" and "=" included, so
    // the mail client shows the texts exactly as given.
    auto encoded = [](const std::string& text) {
        return QUrl::toPercentEncoding(QString::fromStdString(text));
    };
    QUrl url = CONTACT_SUPPORT_BASE_URL();
    // Only the separators written here stay literal: a subject "A&B" becomes "A%26B" and cannot
    // start a new field. Strict mode makes a malformed query invalidate the URL instead of being
    // repaired, which the next check relies on.
    url.setQuery(QString::fromLatin1("subject=" + encoded(subject) + "&body=" + encoded(body)), QUrl::StrictMode);
    if (!url.isValid()) {
        finish(SupportTicketError::invalidTitleOrContent);
        return;
    }
    // The fully encoded form keeps the escapes made above.
    if (!workspace.open(url.toString(QUrl::FullyEncoded).toStdString())) {
        finish(SupportTicketError::noURLHandler);
        return;
    }
    finish(std::nullopt);
}

}  // namespace quiven
