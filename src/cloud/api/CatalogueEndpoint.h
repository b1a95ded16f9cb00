// What the endpoint enumerations of the catalogue share: each case is made once with its method,
// its path (inserted texts already encoded as single segments), its query, its body writer and
// its canned reply; scheme, host and port stay those of the environment stored last.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/api/Endpoint.h"
#include "json/Json.h"

namespace quiven {

class CatalogueEndpoint : public Endpoint {
public:
    // Writes the body; `invalidBody` with the writer's reason when it cannot.
    using Body = std::function<std::expected<std::string, CloudAPIError>()>;

    struct Parts {
        RequestMethod method;
        std::string path;
        std::optional<Fields> query;
        Body body;  // empty: no body
        std::optional<std::string> mockName;
    };

    std::string path() const override { return parts_.path; }
    RequestMethod method() const override { return parts_.method; }
    std::optional<std::string> mockDataName() const override { return parts_.mockName; }
    std::expected<std::optional<std::string>, CloudAPIError> bodyData() const override;
    // "Content-Type": "application/json" exactly when there is a body.
    std::optional<Fields> header() const override;
    std::optional<Fields> queryParameters() const override { return parts_.query; }

    // The JSON of the value, as its coder writes it.
    template <class T>
    static Body jsonBody(T value)
    {
        return [value = std::move(value)]() { return written(json::encodeValue(value)); };
    }
    // The JSON text of a value; `invalidBody` when it holds text that is not UTF-8.
    static std::expected<std::string, CloudAPIError> written(const json::Value& value);
    // "org_id" added to the items when a value was given (an empty text is one); none stays none
    // when there is nothing to send.
    static std::optional<Fields> withOrg(std::optional<Fields> items, const std::optional<std::string>& orgId);
    // "/devices/v2/device/<fguid>" and the rest.
    static std::string devicePath(const std::string& fguid, const std::string& rest = "")
    {
        return "/devices/v2/device/" + pathSegment(fguid) + rest;
    }
    // "true" or "false".
    static std::string flag(bool value) { return value ? "true" : "false"; }

protected:
    explicit CatalogueEndpoint(Parts parts) : parts_(std::move(parts)) {}

private:
    Parts parts_;
};

}  // namespace quiven
