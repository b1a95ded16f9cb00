/*
 * Answers an endpoint's body and header questions from its stored parts, and holds the helpers
 * that write JSON and add the organisation to a query. Whether a body writer is present decides
 * both answers, so the two cannot disagree.
 */
#include "cloud/api/CatalogueEndpoint.h"

namespace quiven {

std::expected<std::optional<std::string>, CloudAPIError> CatalogueEndpoint::bodyData() const
{
    if (!parts_.body)
        return std::optional<std::string>{};
    // The writer runs on each call, so an encoding failure surfaces here and not when the endpoint
    // is made.
    auto text = parts_.body();
    if (!text)
        return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

std::optional<Endpoint::Fields> CatalogueEndpoint::header() const
{
    if (!parts_.body)
        return std::nullopt;
    return Fields{{"Content-Type", "application/json"}};
}

std::expected<std::string, CloudAPIError> CatalogueEndpoint::written(const json::Value& value)
{
    // Turns the exception of dump() into a returned error, so callers need no try block.
    try {
        return value.dump();
    } catch (const std::exception& e) {
        return std::unexpected(CloudAPIError::invalidBody(e.what()));
    }
}

std::optional<Endpoint::Fields> CatalogueEndpoint::withOrg(std::optional<Fields> items,
                                                           const std::optional<std::string>& orgId)
{
    if (!orgId)
        return items;
    // An "org_id" already among the items is overwritten.
    Fields out = items.value_or(Fields{});
    out["org_id"] = *orgId;
    return out;
}

}  // namespace quiven
