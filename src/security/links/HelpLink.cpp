/*
 * Holds the fixed table that gives each help link its text key, its address rule and the parts of
 * its default address. A lookup uses the link's enum value as the row index, and the default text
 * is put together from the row's host kind and path each time it is asked for. The host names and
 * the mailbox come from build macros.
 */
#include "security/links/HelpLink.h"

#include <array>
#include <initializer_list>
#include <string_view>

namespace quiven {
namespace {

// Selects which build macro supplies the host; mailbox gives a "mailto:" address instead of a web
// page.
enum class Host { helpSite, shortLink, webSite, cloudPortal, mailbox };

// One row of the table. The path begins with "/" for web hosts, because it is joined straight to
// the host name; for a mailbox it is not used.
struct Definition {
    HelpLinkEntry entry;
    Host host;
    const char* path;
};

using A = HelpLinkAddress;
// In the order of HelpLink.
constexpr std::array<Definition, kHelpLinkCount> kDefinitions = {{
    {{"QUIVEN_URL_SUPPORT", A::required}, Host::helpSite, "/"},
    {{"QUIVEN_URL_SUPPORT_DFU", A::optional}, Host::shortLink, "/hw/dfu"},
    {{"QUIVEN_URL_SUPPORT_CONTAINERS", A::optional}, Host::webSite, "/containers"},
    {{"QUIVEN_URL_SUPPORT_SCRUB", A::optional}, Host::shortLink, "/hw/scrub"},
    {{"QUIVEN_URL_SUPPORT_ERASE_DEVICE", A::optional}, Host::shortLink, "/hw/erase/device"},
    {{"QUIVEN_URL_SUPPORT_ERASE_ORPHAN", A::optional}, Host::shortLink, "/hw/erase/orphanssd"},
    {{"QUIVEN_URL_SUPPORT_DELETE_CONTAINER", A::optional}, Host::shortLink, "/hw/container/delete"},
    {{"SUPPORT_EXFAT_WARNING", A::optional}, Host::shortLink, "/app/exfatwarning"},
    {{"QUIVEN_URL_STORE", A::required}, Host::shortLink, "/app/store"},
    {{"QUIVEN_URL_ACCESSORIES", A::required}, Host::shortLink, "/app/buyaccessories"},
    {{"QUIVEN_URL_MAIL", A::required}, Host::mailbox, ""},
    {{"QUIVEN_URL_CONTACT", A::required}, Host::webSite, "/contact"},
    {{"QUIVEN_URL_CLOUD_ACCOUNT", A::optional}, Host::cloudPortal, "/account"},
    {{"QUIVEN_URL_PWD_RESET", A::none}, Host::shortLink, "/cloud/reset-password"},
    {{"QUIVEN_URL_PRIVACY", A::none}, Host::webSite, "/privacy"},
    {{"QUIVEN_URL_TOS", A::none}, Host::webSite, "/cloudtos"},
    {{"QUIVEN_IMAGE_DOWNLOAD", A::none}, Host::cloudPortal, "/downloads/images"},
    {{"QUIVEN_INFO_URL_CONTAINERS", A::required}, Host::shortLink, "/hw/containers"},
    {{"QUIVEN_INFO_URL_CABLING", A::required}, Host::shortLink, "/dorvex/cabling"},
    {{"QUIVEN_INFO_URL_DIGITAL_LABEL", A::required}, Host::shortLink, "/hw/digitallabel"},
    {{"QUIVEN_INFO_URL_WORKFLOWS", A::required}, Host::shortLink, "/workflows"},
    {{"QUIVEN_CLOUD_PORTAL", A::required}, Host::shortLink, "/cloud/portal"},
}};

// The index is not checked, so the rows must stand in enum order. A surplus row does not compile,
// but a forgotten one would leave an empty last row with a null key, so add to the enum and the
// table together.
const Definition& definition(HelpLink link)
{
    return kDefinitions[static_cast<std::size_t>(link)];
}

// One text built in place, not by a chain of `+` on temporaries: g++ 12 misreads that chain's
// bounds when a part is a macro's literal (-Warray-bounds).
std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (std::string_view part : parts)
        out += part;
    return out;
}

}  // namespace

// The reference points into the constant table and stays valid for the whole run.
const HelpLinkEntry& helpLinkEntry(HelpLink link)
{
    return definition(link).entry;
}

std::string shortLinkAddress(std::string_view path)
{
    // The host macro must be a bare name, without scheme or closing slash, as both are supplied
    // around it.
    return joined({"https://", QUIVEN_SHORT_LINK_HOST, path});
}

std::string defaultHelpLinkText(HelpLink link)
{
    const Definition& d = definition(link);
    // There is no default case, so that a compiler can warn when a new host kind is not handled.
    switch (d.host) {
    case Host::helpSite: return joined({"https://", QUIVEN_HELP_SITE_HOST, d.path});
    case Host::shortLink: return shortLinkAddress(d.path);
    case Host::webSite: return joined({"https://", QUIVEN_WEB_SITE_HOST, d.path});
    case Host::cloudPortal: return joined({"https://", QUIVEN_CLOUD_PORTAL_HOST, d.path});
    case Host::mailbox: return joined({"mailto:", QUIVEN_SUPPORT_MAILBOX});
    }
    // Reached only for a value outside the enumerators.
    return {};
}

}  // namespace quiven
