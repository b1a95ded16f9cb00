/*
 * Builds the service's answers, with json() as the base the other factories reach directly or
 * through validation(). error() and validation() also set errorClass for the log, while detail()
 * leaves it empty.
 */
#include "sim/cloud/Reply.h"

#include "sim/cloud/ErrorCatalog.h"

namespace sim::cloud {

Reply Reply::json(const nlohmann::json& body, int status)
{
    Reply r;
    r.status = status;
    r.body = body.dump();
    return r;
}

Reply Reply::error(int status, const std::string& errorClass)
{
    Reply r = json({{"error_class", errorClass}, {"error", errorCode(status)},
                    {"error_description", errorDescription(errorClass)}},
                   status);
    r.errorClass = errorClass;
    return r;
}

Reply Reply::detail(int status, const std::string& text) { return json({{"detail", text}}, status); }

Reply Reply::validation(nlohmann::json items)
{
    Reply r = json({{"detail", std::move(items)}}, 422);
    r.errorClass = "ValidationError";
    return r;
}

Reply Reply::missingQuery(const std::string& name)
{
    // For "org_id" the item's loc is ["query", "org_id"], the path to the missing value.
    return validation(nlohmann::json::array(
        {{{"loc", {"query", name}}, {"msg", "field required"}, {"type", "value_error.missing"}}}));
}

}  // namespace sim::cloud
