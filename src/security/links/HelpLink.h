// The maker's web pages and support mailbox that the programs show or open, each with the key
// of its localisable text and its built-in default address.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quiven {

enum class HelpLink {
    supportSite, supportDFU, supportContainers, supportScrub, supportEraseDevice, supportEraseOrphan,
    supportDeleteContainer, supportExFATWarning, storeSite, accessoriesSite, contactSupportBase, contactQuiven,
    cloudAccount, cloudPasswordReset, cloudPrivacy, cloudTOS, cloudDownload, infoContainers, infoCabling,
    infoDigitalLabel, infoWorkflows, quivenCloudPortal,
};
inline constexpr std::size_t kHelpLinkCount = static_cast<std::size_t>(HelpLink::quivenCloudPortal) + 1;

// How a link's text is offered as an address.
enum class HelpLinkAddress {
    required,  // always an address: a translated text that is none falls back to the default
    optional,  // an address where the text parses, else none
    none,      // text only
};

struct HelpLinkEntry {
    const char* key;            // "QUIVEN_URL_SUPPORT", ...
    HelpLinkAddress address;
};

const HelpLinkEntry& helpLinkEntry(HelpLink link);
// The built-in address: the build's host or mailbox setting with the link's fixed path.
std::string defaultHelpLinkText(HelpLink link);
// "https://", the build's short-link host and the path (which begins with "/").
std::string shortLinkAddress(std::string_view path);

}  // namespace quiven
