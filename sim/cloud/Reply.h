// One answer of the service: status, content type, body and extra header fields, and for the
// request log the error name it carries.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace sim::cloud {

struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string errorClass;

    static Reply json(const nlohmann::json& body, int status = 200);
    // {error_class, error, error_description}: the error body of the API and of the sign-in service.
    static Reply error(int status, const std::string& errorClass);
    // {"detail": text}: how the API answers 401, 404 and 413.
    static Reply detail(int status, const std::string& text);
    // 422 {"detail": [{loc, msg, type}]}.
    static Reply validation(nlohmann::json items);
    // 422 for a query item the route needs.
    static Reply missingQuery(const std::string& name);
};

}  // namespace sim::cloud
