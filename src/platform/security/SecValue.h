// Values that the keychain stand-in exchanges with its callers: a small dynamic type in the shape
// of the attribute dictionaries the keychain calls take and return (flag, integer, text, bytes,
// key handle, dictionary, list, or nothing).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::security {

using Bytes = std::vector<uint8_t>;

class SecKey;
// A counted key handle; copies share the key.
using SecKeyRef = std::shared_ptr<const SecKey>;

class Value;
using Dictionary = std::map<std::string, Value>;
using Array = std::vector<Value>;

class Value {
public:
    Value() = default;
    Value(bool v) : storage_(v) {}
    Value(int v) : storage_(int64_t(v)) {}
    Value(int64_t v) : storage_(v) {}
    Value(const char* v) : storage_(std::string(v)) {}
    Value(std::string v) : storage_(std::move(v)) {}
    Value(Bytes v) : storage_(std::move(v)) {}
    Value(SecKeyRef v) : storage_(std::move(v)) {}
    Value(Dictionary v) : storage_(std::make_shared<const Dictionary>(std::move(v))) {}
    Value(Array v) : storage_(std::make_shared<const Array>(std::move(v))) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
    // Each accessor returns null when the value holds another type.
    const bool* asBool() const { return std::get_if<bool>(&storage_); }
    const int64_t* asInt() const { return std::get_if<int64_t>(&storage_); }
    const std::string* asString() const { return std::get_if<std::string>(&storage_); }
    const Bytes* asBytes() const { return std::get_if<Bytes>(&storage_); }
    SecKeyRef asKey() const;
    const Dictionary* asDictionary() const;
    const Array* asArray() const;

    // A short text form for diagnostics. Byte buffers are shown by length only and key handles
    // by kind, so that no secret ever reaches a log line through it.
    std::string description() const;

private:
    std::variant<std::monostate, bool, int64_t, std::string, Bytes, SecKeyRef,
                 std::shared_ptr<const Dictionary>, std::shared_ptr<const Array>>
        storage_;
};

}  // namespace platform::security
