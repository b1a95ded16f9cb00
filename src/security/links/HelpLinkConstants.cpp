/*
 * Gives each help link named functions over the one shared HelpLinks object, so there is no state
 * here. Functions ending in _STRING return the text, the others the parsed address. The return
 * type follows the link's address rule in the table of HelpLink.cpp: a plain QUrl for required
 * links, an optional for optional ones, and no address function for text-only ones. Change a rule
 * there and the matching function here must change with it.
 */
#include "security/links/HelpLinkConstants.h"

namespace quiven {

const std::string& SUPPORT_SITE_URL_STRING() { return HelpLinks::main().text(HelpLink::supportSite); }
// The dereference relies on the link being marked required: a text that does not parse is replaced
// by the default. The default itself must therefore parse, which depends on the build's host
// setting.
const QUrl& SUPPORT_SITE_URL() { return *HelpLinks::main().address(HelpLink::supportSite); }
const std::string& SUPPORT_DFU_URL_STRING() { return HelpLinks::main().text(HelpLink::supportDFU); }
// This link is marked optional, so a translated text that is no address gives an empty optional
// here, while the _STRING function still returns that text.
const std::optional<QUrl>& SUPPORT_DFU_URL() { return HelpLinks::main().address(HelpLink::supportDFU); }
const std::string& SUPPORT_CONTAINERS_URL_STRING() { return HelpLinks::main().text(HelpLink::supportContainers); }
const std::optional<QUrl>& SUPPORT_CONTAINERS_URL() { return HelpLinks::main().address(HelpLink::supportContainers); }
const std::string& SUPPORT_SCRUB_URL_STRING() { return HelpLinks::main().text(HelpLink::supportScrub); }
const std::optional<QUrl>& SUPPORT_SCRUB_URL() { return HelpLinks::main().address(HelpLink::supportScrub); }
const std::string& SUPPORT_ERASE_DEVICE_URL_STRING() { return HelpLinks::main().text(HelpLink::supportEraseDevice); }
const std::optional<QUrl>& SUPPORT_ERASE_DEVICE_URL() { return HelpLinks::main().address(HelpLink::supportEraseDevice); }
const std::string& SUPPORT_ERASE_ORPHAN_URL_STRING() { return HelpLinks::main().text(HelpLink::supportEraseOrphan); }
const std::optional<QUrl>& SUPPORT_ERASE_ORPHAN_URL() { return HelpLinks::main().address(HelpLink::supportEraseOrphan); }
const std::string& SUPPORT_DELETE_CONTAINER_URL_STRING() { return HelpLinks::main().text(HelpLink::supportDeleteContainer); }
const std::optional<QUrl>& SUPPORT_DELETE_CONTAINER_URL() { return HelpLinks::main().address(HelpLink::supportDeleteContainer); }
const std::string& SUPPORT_EXFAT_WARNING_URL_STRING() { return HelpLinks::main().text(HelpLink::supportExFATWarning); }
const std::optional<QUrl>& SUPPORT_EXFAT_WARNING_URL() { return HelpLinks::main().address(HelpLink::supportExFATWarning); }
const std::string& STORE_SITE_URL_STRING() { return HelpLinks::main().text(HelpLink::storeSite); }
// Required again after the run of optional links, hence the dereference.
const QUrl& STORE_SITE_URL() { return *HelpLinks::main().address(HelpLink::storeSite); }
const std::string& ACCESSORIES_SITE_URL_STRING() { return HelpLinks::main().text(HelpLink::accessoriesSite); }
const QUrl& ACCESSORIES_SITE_URL() { return *HelpLinks::main().address(HelpLink::accessoriesSite); }
const std::string& CONTACT_SUPPORT_BASE_URL_STRING() { return HelpLinks::main().text(HelpLink::contactSupportBase); }
// The default is a "mailto:" address, which passes parsing because "mailto" counts as its scheme.
const QUrl& CONTACT_SUPPORT_BASE_URL() { return *HelpLinks::main().address(HelpLink::contactSupportBase); }
const std::string& CONTACT_QUIVEN_URL_STRING() { return HelpLinks::main().text(HelpLink::contactQuiven); }
const QUrl& CONTACT_QUIVEN_URL() { return *HelpLinks::main().address(HelpLink::contactQuiven); }
const std::string& CLOUD_ACCOUNT_URL_STRING() { return HelpLinks::main().text(HelpLink::cloudAccount); }
// The only cloud account link with an address function; it is optional, so it is passed on without
// a dereference.
const std::optional<QUrl>& CLOUD_ACCOUNT_URL() { return HelpLinks::main().address(HelpLink::cloudAccount); }
// This link and the next three are marked as text only. Their address is never filled in, so
// dereferencing it as the required links do would be undefined behaviour.
const std::string& CLOUD_PASSWORD_RESET_URL_STRING() { return HelpLinks::main().text(HelpLink::cloudPasswordReset); }
const std::string& CLOUD_PRIVACY_URL_STRING() { return HelpLinks::main().text(HelpLink::cloudPrivacy); }
const std::string& CLOUD_TOS_URL_STRING() { return HelpLinks::main().text(HelpLink::cloudTOS); }
const std::string& CLOUD_DOWNLOAD_URL_STRING() { return HelpLinks::main().text(HelpLink::cloudDownload); }
const std::string& INFO_CONTAINERS_URL_STRING() { return HelpLinks::main().text(HelpLink::infoContainers); }
// From here to the end the links are required again, so each address can be dereferenced under the
// same condition as the support site's.
const QUrl& INFO_CONTAINERS_URL() { return *HelpLinks::main().address(HelpLink::infoContainers); }
const std::string& INFO_CABLING_URL_STRING() { return HelpLinks::main().text(HelpLink::infoCabling); }
const QUrl& INFO_CABLING_URL() { return *HelpLinks::main().address(HelpLink::infoCabling); }
const std::string& INFO_DIGITAL_LABEL_URL_STRING() { return HelpLinks::main().text(HelpLink::infoDigitalLabel); }
const QUrl& INFO_DIGITAL_LABEL_URL() { return *HelpLinks::main().address(HelpLink::infoDigitalLabel); }
const std::string& INFO_WORKFLOWS_URL_STRING() { return HelpLinks::main().text(HelpLink::infoWorkflows); }
const QUrl& INFO_WORKFLOWS_URL() { return *HelpLinks::main().address(HelpLink::infoWorkflows); }
const std::string& QUIVEN_CLOUD_PORTAL_URL_STRING() { return HelpLinks::main().text(HelpLink::quivenCloudPortal); }
// Text and address come from the same resolved entry, so they agree even when the default has
// replaced a translation.
const QUrl& QUIVEN_CLOUD_PORTAL_URL() { return *HelpLinks::main().address(HelpLink::quivenCloudPortal); }

}  // namespace quiven
