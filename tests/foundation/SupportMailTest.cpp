// The support mail through a workspace whose opener records the address instead of starting a
// mail client.
#include "foundation/support/SupportMail.h"
#include "platform/workspace/Workspace.h"
#include "security/links/HelpLinkConstants.h"

#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// Keeps each call in order instead of only the last one, so that an opener or completion that runs
// twice shows up as a size of 2.
struct Opened {
    std::vector<std::string> urls;
    std::vector<std::optional<SupportTicketError>> results;
};

// The opener keeps a reference to opened, so opened has to outlive the workspace's use of it; the
// tests declare it first. The value of handled is what the opener reports back as its success.
void fake(platform::workspace::Workspace& workspace, Opened& opened, bool handled)
{
    workspace.setOpener([&opened, handled](const std::string& url) {
        opened.urls.push_back(url);
        return handled;
    });
}

}  // namespace

TEST(SupportMail, SubjectAndBodyArriveUnchanged)
{
    Opened opened;
    platform::workspace::Workspace workspace;
    fake(workspace, opened, true);
    const std::string subject = "Dorvex  fan noise & 100% +load";
    // Each part breaks under careless encoding: a bare # would start the fragment, %41 would
    // decode to A, and the trailing space or the mix of \n and \r\n could be lost.
    const std::string body = "Hello,\n\nline two=\"x\"\r\n#3 %41 Grüße\tend ";
    openSupportMail(subject, body, [&](auto result) { opened.results.push_back(result); }, workspace);

    // Checked without running an event loop, so the completion has to be called before
    // openSupportMail returns.
    ASSERT_EQ(opened.results.size(), 1u);
    EXPECT_EQ(opened.results[0], std::nullopt);
    ASSERT_EQ(opened.urls.size(), 1u);
    const QUrl url(QString::fromStdString(opened.urls[0]), QUrl::StrictMode);
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(), CONTACT_SUPPORT_BASE_URL().path());
    const QUrlQuery query(url);
    // An unescaped & in the subject would split it and give a third item here.
    ASSERT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItems()[0].first, "subject");
    EXPECT_EQ(query.queryItems()[1].first, "body");
    // QUrlQuery does not turn + into a space, so a space encoded as + would come back as a plus
    // and fail the comparison.
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded).toStdString(), subject);
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded).toStdString(), body);
}

TEST(SupportMail, WithoutAMailClientTheCompletionSaysSo)
{
    Opened opened;
    platform::workspace::Workspace workspace;
    fake(workspace, opened, false);
    openSupportMail("subject", "body", [&](auto result) { opened.results.push_back(result); }, workspace);
    ASSERT_EQ(opened.results.size(), 1u);
    EXPECT_EQ(opened.results[0], SupportTicketError::noURLHandler);
    EXPECT_EQ(localizedDescription(SupportTicketError::noURLHandler), "No mail client is installed.");
    EXPECT_EQ(code(SupportTicketError::noURLHandler), "SUPPORT_TICKET_NO_URL_HANDLER");
    EXPECT_EQ(localizedDescription(SupportTicketError::invalidTitleOrContent),
              "The title or content of the support ticket contains invalid characters.");
}

TEST(SupportMail, WithoutACompletionTheMailStillOpens)
{
    Opened opened;
    platform::workspace::Workspace workspace;
    fake(workspace, opened, true);
    openSupportMail("subject", "body", {}, workspace);
    EXPECT_EQ(opened.urls.size(), 1u);
}
