/*
 * Reads typed values out of a JSON body and gathers what is wrong with them instead of stopping at
 * the first fault. Each read goes through find() for presence and null, then checks the type, and
 * returns nullopt once a problem is noted. Schemas made by object() append to the same problem
 * list as their parent, so ok() and reply() on the root also cover nested reads, provided they are
 * asked after the last read.
 */
#include "sim/cloud/Schema.h"
#include "platform/jsondepth/JsonDepth.h"

namespace sim::cloud {

Schema::Schema(const std::string& body)
    : loc_{"body"}, problems_(std::make_shared<nlohmann::json>(nlohmann::json::array()))
{
    auto parsed = platform::jsondepth::parseJson(body);
    if (!parsed) {
        const bool deep = parsed.error().kind == platform::jsondepth::ParseError::Kind::tooDeep;
        problems_->push_back({{"loc", {"body", 0}},
                              {"msg", deep ? "Expecting a JSON value, not one " + parsed.error().message
                                           : std::string("Expecting a JSON value")},
                              {"type", "value_error.jsondecode"}});
        // An empty object stands in for the unusable body, so the reads that follow still work;
        // each required key then adds its own "field required" item after this one.
        json_ = nlohmann::json::object();
        return;
    }
    json_ = std::move(*parsed);
    if (!json_.is_object()) {
        problems_->push_back({{"loc", {"body"}}, {"msg", "value is not a valid dict"}, {"type", "type_error.dict"}});
        json_ = nlohmann::json::object();
    }
}

Schema::Schema(nlohmann::json json, std::vector<nlohmann::json> loc, std::shared_ptr<nlohmann::json> problems)
    : json_(std::move(json)), loc_(std::move(loc)), problems_(std::move(problems))
{
}

void Schema::problem(const char* key, const std::string& msg, const std::string& type)
{
    // The key is added to a copy, as loc_ is the prefix for later reads too: with loc_ ["body",
    // "capacity"], a problem on "size" is placed at ["body", "capacity", "size"].
    nlohmann::json loc = loc_;
    loc.push_back(key);
    problems_->push_back({{"loc", loc}, {"msg", msg}, {"type", type}});
}

void Schema::reject(const char* key, const std::string& msg, const std::string& type) { problem(key, msg, type); }

// Absent and null look alike to the caller, and for an optional key neither is a problem. For a
// required key they are reported with different messages and types. The pointer leads into json_,
// so it must not outlive this schema.
const nlohmann::json* Schema::find(const char* key, bool required)
{
    auto it = json_.find(key);
    if (it == json_.end() || it->is_null()) {
        if (required)
            problem(key, it == json_.end() ? "field required" : "none is not an allowed value",
                    it == json_.end() ? "value_error.missing" : "type_error.none.not_allowed");
        return nullptr;
    }
    return &*it;
}

std::optional<std::string> Schema::text(const char* key, bool required)
{
    auto* v = find(key, required);
    if (!v)
        return std::nullopt;
    if (!v->is_string()) {
        problem(key, "str type expected", "type_error.str");
        return std::nullopt;
    }
    return v->get<std::string>();
}

std::optional<bool> Schema::flag(const char* key, bool required)
{
    auto* v = find(key, required);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean()) {
        problem(key, "value could not be parsed to a boolean", "type_error.bool");
        return std::nullopt;
    }
    return v->get<bool>();
}

std::optional<int64_t> Schema::integer(const char* key, bool required)
{
    auto* v = find(key, required);
    if (!v)
        return std::nullopt;
    // The JSON type decides, not the value: 3 passes, while 3.0 (a float to the parser), "3" and
    // true are rejected.
    if (!v->is_number_integer()) {
        problem(key, "value is not a valid integer", "type_error.integer");
        return std::nullopt;
    }
    return v->get<int64_t>();
}

std::optional<std::vector<std::string>> Schema::texts(const char* key, bool required)
{
    auto* v = find(key, required);
    if (!v)
        return std::nullopt;
    // An empty list passes. One element that is not a string rejects the whole list with a single
    // problem at the list's key, without the element's index. The check must come before get(),
    // which throws on a wrong element type.
    bool allText = v->is_array();
    if (allText)
        for (const auto& e : *v)
            allText = allText && e.is_string();
    if (!allText) {
        problem(key, "value is not a valid list of strings", "type_error.list");
        return std::nullopt;
    }
    return v->get<std::vector<std::string>>();
}

std::optional<std::map<std::string, std::string>> Schema::textMap(const char* key, bool required)
{
    auto* v = find(key, required);
    if (!v)
        return std::nullopt;
    // Iterating a JSON object yields its values, so this tests the values; the keys are strings by
    // definition.
    bool allText = v->is_object();
    if (allText)
        for (const auto& e : *v)
            allText = allText && e.is_string();
    if (!allText) {
        problem(key, "value is not a valid dict of strings", "type_error.dict");
        return std::nullopt;
    }
    return v->get<std::map<std::string, std::string>>();
}

std::optional<nlohmann::json> Schema::value(const char* key, bool required)
{
    auto* v = find(key, required);
    if (!v)
        return std::nullopt;
    return *v;
}

std::optional<Schema> Schema::object(const char* key, bool required)
{
    auto* v = find(key, required);
    if (!v)
        return std::nullopt;
    if (!v->is_object()) {
        problem(key, "value is not a valid dict", "type_error.dict");
        return std::nullopt;
    }
    auto loc = loc_;
    loc.push_back(key);
    // The child gets its own copy of the object but shares the problem list, so it may outlive
    // this schema and its problems still reach the root.
    return Schema(*v, std::move(loc), problems_);
}

}  // namespace sim::cloud
