/*
 * Decides where a redirect leads and how the request is repeated; nothing is sent here.
 * redirectTarget() gives up with no address at the first condition that fails, and followUp()
 * picks the method and body for a target it accepted.
 */
#include "platform/network/Redirects.h"

namespace platform::network {

namespace {

int portOf(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.port(scheme == QLatin1String("https") || scheme == QLatin1String("wss") ? 443 : 80);
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.isValid() && b.isValid() && !a.host().isEmpty() && a.scheme() == b.scheme() && a.host() == b.host() &&
           portOf(a) == portOf(b);
}

std::optional<QUrl> redirectTarget(int status, const QByteArray& location, const QUrl& from, Redirects redirects)
{
    if (redirects == Redirects::none || !isRedirect(status) || location.isEmpty())
        return std::nullopt;
    const QUrl relative = QUrl::fromEncoded(location, QUrl::StrictMode);
    if (!relative.isValid())
        return std::nullopt;
    // From /a/b a Location of "c" becomes /a/c, and an absolute one replaces the address, so
    // scheme and host can only be judged after this step.
    QUrl target = from.resolved(relative);
    target.setFragment(QString());
    if (redirects == Redirects::https)
        return target.scheme() == QLatin1String("https") && !target.host().isEmpty() ? std::optional<QUrl>(target)
                                                                                     : std::nullopt;
    if (!sameOrigin(from, target))
        return std::nullopt;
    return target;
}

FollowUp followUp(int status, const QByteArray& method)
{
    if (status == 307 || status == 308)
        return {method, true};
    // Comes before the 303 rule, which would otherwise turn a HEAD into a GET.
    if (method == "HEAD")
        return {method, false};
    if (status == 303 || method == "POST")
        return {"GET", false};
    return {method, true};
}

}  // namespace platform::network
