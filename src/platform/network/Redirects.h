// Which redirects a request follows. A redirect is followed only to an address of the same
// origin (scheme, host and port), so the request's "Authorization", its cookies and its body
// never reach another server; a redirect anywhere else is the request's answer, and nothing
// more is sent. Requests that carry a secret in their address follow none. A request that carries
// no secret at all (a public picture) may follow `https` redirects: to any https address, never to
// another scheme.
#pragma once

#include <QByteArray>
#include <QUrl>

#include <optional>

namespace platform::network {

enum class Redirects { none, sameOrigin, https };

// How many redirects one request follows at most, as many as Qt's requests allow by default.
inline constexpr int kMaxRedirects = 50;

// Same scheme, host and port; a missing port is the scheme's own (80 for http, 443 for https).
bool sameOrigin(const QUrl& a, const QUrl& b);

// Where the reply to a request of `from` sends it next: a 301, 302, 303, 307 or 308 whose
// Location (resolved against `from`) names an address of the same origin (with `https`: any
// https address), when redirects are followed; none otherwise, and then the reply is the answer.
std::optional<QUrl> redirectTarget(int status, const QByteArray& location, const QUrl& from, Redirects redirects);

// The method of the request that follows a redirect, and whether it keeps its body: a 303, and a
// 301 or 302 of a POST, continue as a GET without a body (a HEAD stays a HEAD); a 307 or 308
// repeats the request as it was.
struct FollowUp {
    QByteArray method;
    bool keepsBody;
};
FollowUp followUp(int status, const QByteArray& method);

}  // namespace platform::network
