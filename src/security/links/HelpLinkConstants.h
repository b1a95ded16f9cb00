// The help links of the running program as module-wide constants: each read on first use from
// the main bundle's strings table (HelpLinks::main()) and fixed from then on.
#pragma once

#include "security/links/HelpLinks.h"

namespace quiven {

// The returned references point into the shared HelpLinks object, so callers need not copy them.
// The first call for a link does the lookup, and its text and address are settled together.
const std::string& SUPPORT_SITE_URL_STRING();
const QUrl& SUPPORT_SITE_URL();
const std::string& SUPPORT_DFU_URL_STRING();
// Test an optional address before use: it is empty when the localised text does not parse as an
// address with a scheme.
const std::optional<QUrl>& SUPPORT_DFU_URL();
const std::string& SUPPORT_CONTAINERS_URL_STRING();
const std::optional<QUrl>& SUPPORT_CONTAINERS_URL();
const std::string& SUPPORT_SCRUB_URL_STRING();
const std::optional<QUrl>& SUPPORT_SCRUB_URL();
const std::string& SUPPORT_ERASE_DEVICE_URL_STRING();
const std::optional<QUrl>& SUPPORT_ERASE_DEVICE_URL();
const std::string& SUPPORT_ERASE_ORPHAN_URL_STRING();
const std::optional<QUrl>& SUPPORT_ERASE_ORPHAN_URL();
const std::string& SUPPORT_DELETE_CONTAINER_URL_STRING();
const std::optional<QUrl>& SUPPORT_DELETE_CONTAINER_URL();
const std::string& SUPPORT_EXFAT_WARNING_URL_STRING();
const std::optional<QUrl>& SUPPORT_EXFAT_WARNING_URL();
const std::string& STORE_SITE_URL_STRING();
// A plain QUrl needs no test by the caller, because a text that does not parse gives way to the
// built-in default.
const QUrl& STORE_SITE_URL();
const std::string& ACCESSORIES_SITE_URL_STRING();
const QUrl& ACCESSORIES_SITE_URL();
const std::string& CONTACT_SUPPORT_BASE_URL_STRING();
const QUrl& CONTACT_SUPPORT_BASE_URL();
const std::string& CONTACT_QUIVEN_URL_STRING();
const QUrl& CONTACT_QUIVEN_URL();
const std::string& CLOUD_ACCOUNT_URL_STRING();
const std::optional<QUrl>& CLOUD_ACCOUNT_URL();
// This link and the next three offer text only; a caller that needs a QUrl has to parse it and
// handle failure.
const std::string& CLOUD_PASSWORD_RESET_URL_STRING();
const std::string& CLOUD_PRIVACY_URL_STRING();
const std::string& CLOUD_TOS_URL_STRING();
const std::string& CLOUD_DOWNLOAD_URL_STRING();
const std::string& INFO_CONTAINERS_URL_STRING();
const QUrl& INFO_CONTAINERS_URL();
const std::string& INFO_CABLING_URL_STRING();
const QUrl& INFO_CABLING_URL();
const std::string& INFO_DIGITAL_LABEL_URL_STRING();
const QUrl& INFO_DIGITAL_LABEL_URL();
const std::string& INFO_WORKFLOWS_URL_STRING();
const QUrl& INFO_WORKFLOWS_URL();
const std::string& QUIVEN_CLOUD_PORTAL_URL_STRING();
const QUrl& QUIVEN_CLOUD_PORTAL_URL();

}  // namespace quiven
