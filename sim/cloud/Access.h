// The access rules the API routes share. Each returns the refusal, or nothing when the caller
// may go on. denyClass is the error name of the 403: "UserAccessNotAllowedError" on account
// paths, "AccessDeniedError" on device and project paths.
#pragma once

#include "sim/cloud/Reply.h"
#include "sim/cloud/Router.h"

#include <optional>
#include <string>

namespace sim::cloud {

// A user's token; a device's token is refused.
std::optional<Reply> requireUser(const Call& call, const char* denyClass);
// A user of the organisation.
std::optional<Reply> requireOrg(const Call& call, const std::string& orgId, const char* denyClass);
// An admin of the organisation.
std::optional<Reply> requireAdmin(const Call& call, const std::string& orgId, const char* denyClass);
// The organisation a request names in "org_id" must be the caller's own when it is given.
std::optional<Reply> requireQueryOrg(const Call& call, const char* denyClass);

}  // namespace sim::cloud
