// Which redirect a request follows: only one to its own origin, resolved against the address
// that answered, with the method and body that the status asks for.
#include "platform/network/Redirects.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace platform::network;

namespace {

TEST(Redirects, FollowsOnlyToTheSameSchemeHostAndPort)
{
    const QUrl from("http://127.0.0.1:8444/account/v2/qca/org/o");
    struct Row {
        int status;
        const char* location;
        std::optional<const char*> target;
    };
    const std::vector<Row> rows = {
        {302, "/account/v2/qca/org/o/moved", "http://127.0.0.1:8444/account/v2/qca/org/o/moved"},
        {301, "moved?x=1", "http://127.0.0.1:8444/account/v2/qca/org/moved?x=1"},
        {307, "http://127.0.0.1:8444/x#part", "http://127.0.0.1:8444/x"},
        {308, "HTTP://127.0.0.1:8444/x", "http://127.0.0.1:8444/x"},
        {303, "//127.0.0.1:8444/y", "http://127.0.0.1:8444/y"},
        // Another port, host, scheme or a user's credentials in another authority: elsewhere.
        {302, "http://127.0.0.1:8000/account", std::nullopt},
        {302, "http://localhost:8444/account", std::nullopt},
        {302, "https://127.0.0.1:8444/account", std::nullopt},
        {302, "//evil.invalid/x", std::nullopt},
        {302, "http://127.0.0.1:8444@evil.invalid/x", std::nullopt},
        // Not a redirect, or none to follow.
        {300, "/x", std::nullopt},
        {304, "/x", std::nullopt},
        {302, "", std::nullopt},
        {302, "http://[::1", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.status) + " " + row.location);
        const auto target = redirectTarget(row.status, row.location, from, Redirects::sameOrigin);
        ASSERT_EQ(target.has_value(), row.target.has_value());
        if (target) {
            EXPECT_EQ(target->toString().toStdString(), *row.target);
        }
        EXPECT_EQ(redirectTarget(row.status, row.location, from, Redirects::none), std::nullopt);
    }
}

TEST(Redirects, TheSchemesOwnPortIsTheMissingPort)
{
    EXPECT_TRUE(sameOrigin(QUrl("https://h.test/a"), QUrl("https://h.test:443/b")));
    EXPECT_TRUE(sameOrigin(QUrl("http://h.test:80/a"), QUrl("http://H.TEST/b")));
    EXPECT_FALSE(sameOrigin(QUrl("http://h.test/a"), QUrl("http://h.test:443/b")));
}

TEST(Redirects, AFollowedRequestKeepsItsBodyOnlyWhereTheStatusSaysSo)
{
    struct Row {
        int status;
        const char* method;
        const char* next;
        bool keepsBody;
    };
    const std::vector<Row> rows = {
        {307, "POST", "POST", true}, {308, "PUT", "PUT", true},   {302, "POST", "GET", false},
        {301, "POST", "GET", false}, {303, "PUT", "GET", false},  {303, "HEAD", "HEAD", false},
        {302, "GET", "GET", true},   {302, "DELETE", "DELETE", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.status) + " " + row.method);
        const FollowUp up = followUp(row.status, row.method);
        EXPECT_EQ(up.method, row.next);
        EXPECT_EQ(up.keepsBody, row.keepsBody);
    }
}

}  // namespace

TEST(Redirects, APublicRequestFollowsAnyHttpsAddressAndNothingElse)
{
    const QUrl from("https://covers.test/static/cover/p.svg");
    struct Row {
        int status;
        QByteArray location;
        std::optional<std::string> target;
    };
    const std::vector<Row> rows = {
        {302, "https://cdn.test/p.png", "https://cdn.test/p.png"},
        {301, "/moved.svg", "https://covers.test/moved.svg"},
        {307, "HTTPS://cdn.test:8443/x#f", "https://cdn.test:8443/x"},
        {302, "http://cdn.test/p.png", std::nullopt},
        {302, "file:///etc/passwd", std::nullopt},
        {302, "data:image/png;base64,AAAA", std::nullopt},
        {302, "https:///nohost", std::nullopt},
        {200, "https://cdn.test/p.png", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.location.toStdString());
        const auto target = redirectTarget(row.status, row.location, from, Redirects::https);
        ASSERT_EQ(target.has_value(), row.target.has_value());
        if (target) {
            EXPECT_EQ(target->toString().toStdString(), *row.target);
        }
    }
}
