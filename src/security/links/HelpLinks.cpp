/*
 * Resolves a link on first request and keeps the result: the localised text is looked up with the
 * built-in address as its default, then parsed if the link's rule asks for an address. Later
 * requests return the stored entry, so a language change during the run has no effect on it.
 */
#include "security/links/HelpLinks.h"

#include "platform/bundle/Bundle.h"
#include "platform/oslog/Immortal.h"
#include "security/PackageResources.h"

namespace quiven {

HelpLinks::HelpLinks(std::optional<std::string> resourceDirectory) : resourceDirectory_(std::move(resourceDirectory))
{
}

HelpLinks& HelpLinks::main()
{
    static platform::oslog::Immortal<HelpLinks> links;
    return *links;
}

const std::string& HelpLinks::text(HelpLink link)
{
    return resolve(link).text;
}

const std::optional<QUrl>& HelpLinks::address(HelpLink link)
{
    return resolve(link).address;
}

std::optional<QUrl> HelpLinks::parse(const std::string& text)
{
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // The scheme test matters because "example.com/help" is a valid relative URL to QUrl, yet
    // cannot be opened as a web address.
    if (text.empty() || !url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

HelpLinks::Resolved& HelpLinks::resolve(HelpLink link)
{
    Resolved& r = links_[static_cast<std::size_t>(link)];
    // One flag per link: threads asking for the same link wait for the first.
    std::call_once(r.once, [&] {
        const HelpLinkEntry& entry = helpLinkEntry(link);
        const std::string fallback = defaultHelpLinkText(link);
        const std::string directory = resourceDirectory_ ? *resourceDirectory_ : platform::bundle::resourceDirectory();
        r.text = platform::bundle::localizedString(directory, entry.key, fallback);
        // Leaves the address empty, whatever the text holds.
        if (entry.address == HelpLinkAddress::none)
            return;
        r.address = parse(r.text);
        if (!r.address && entry.address == HelpLinkAddress::required) {
            // The programs open these without a check, so a translation that is no address must
            // not take the link away; text and address stay one.
            packageLog().error(std::string(entry.key) + ": \"" + r.text + "\" is not an address; using " + fallback);
            r.text = fallback;
            r.address = parse(fallback);
        }
    });
    return r;
}

}  // namespace quiven
