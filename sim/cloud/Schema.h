// The service's own check of a JSON request body: each read names its key, and every key that is
// missing, null or of the wrong JSON type is collected as one {loc, msg, type} item of the 422
// answer, its loc the path from "body" down to the key. Keys the body has beyond those read are
// ignored, as the records of the wire allow.
#pragma once

#include "sim/cloud/Reply.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim::cloud {

class Schema {
public:
    // Parses the body; a body that is not JSON or not an object is a problem of its own.
    explicit Schema(const std::string& body);

    std::optional<std::string> text(const char* key, bool required = true);
    std::optional<bool> flag(const char* key, bool required = true);
    std::optional<int64_t> integer(const char* key, bool required = true);
    std::optional<std::vector<std::string>> texts(const char* key, bool required = true);
    std::optional<std::map<std::string, std::string>> textMap(const char* key, bool required = true);
    std::optional<nlohmann::json> value(const char* key, bool required = true);  // any type
    // The object under key, checked by reads on the returned schema; nullopt when it is absent
    // (a problem when required) or not an object.
    std::optional<Schema> object(const char* key, bool required = true);
    // A problem found by the caller (a value of the right type that is still not acceptable).
    void reject(const char* key, const std::string& msg, const std::string& type = "value_error");

    bool ok() const { return problems_->empty(); }
    Reply reply() const { return Reply::validation(*problems_); }
    // The (sub)object itself, as sent.
    const nlohmann::json& json() const { return json_; }

private:
    Schema(nlohmann::json json, std::vector<nlohmann::json> loc, std::shared_ptr<nlohmann::json> problems);
    const nlohmann::json* find(const char* key, bool required);
    void problem(const char* key, const std::string& msg, const std::string& type);

    nlohmann::json json_;
    std::vector<nlohmann::json> loc_;
    std::shared_ptr<nlohmann::json> problems_;
};

}  // namespace sim::cloud
