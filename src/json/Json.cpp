/*
 * Implements the navigation behind JSON decoding: stepping into a member or element yields the
 * value together with its extended path, so an error raised deeper down can say where it occurred.
 * ObjectReader checks the kind once on creation, and its lookups build on that.
 */
#include "json/Json.h"

#include "platform/oslog/Immortal.h"

#include <cctype>

namespace quiven::json {
namespace {

// A key is written bare when it is a plain identifier, quoted otherwise, so paths stay readable
// and unambiguous: $.ports["1pod"].name
bool isPlainKey(std::string_view key)
{
    // An empty key is not plain, so it appears as [""] in a path.
    if (key.empty() || !(std::isalpha(static_cast<unsigned char>(key[0])) || key[0] == '_'))
        return false;
    for (char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

std::string appendKey(const std::string& path, std::string_view key)
{
    if (isPlainKey(key))
        return path + "." + std::string(key);
    // Dumping the key as a JSON string adds the quotes and escapes any inside it.
    return path + "[" + Value(std::string(key)).dump() + "]";
}

}  // namespace

std::string_view kindName(const Value& v)
{
    switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return "a Boolean";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return "an integer";
    case Value::value_t::number_float: return "a number";
    case Value::value_t::string: return "text";
    case Value::value_t::array: return "an array";
    case Value::value_t::object: return "an object";
    default: return "binary data";
    }
}

Node Node::member(std::string_view key) const
{
    // Node holds a reference, so the null that stands for an absent member must outlive the call.
    static const platform::oslog::Immortal<Value> kNull;
    if (value.is_object()) {
        auto it = value.find(key);
        if (it != value.end())
            return Node{*it, appendKey(path, key)};
    }
    // Also reached when the value is not an object; the path still names the key asked for.
    return Node{(*kNull), appendKey(path, key)};
}

Node Node::element(const Value& v, size_t index) const
{
    return Node{v, path + "[" + std::to_string(index) + "]"};
}

DecodeError Node::typeMismatch(std::string_view expected) const
{
    return error("expected " + std::string(expected) + ", found " + std::string(kindName(value)));
}

Result<ObjectReader> ObjectReader::from(const Node& n)
{
    if (!n.value.is_object())
        return std::unexpected(n.typeMismatch("an object"));
    return ObjectReader(n);
}

const Value* ObjectReader::find(std::string_view key) const
{
    // Null means absent only: a member whose value is JSON null gives a valid pointer, which lets
    // required() report the two differently.
    auto it = node_.value.find(key);
    return it == node_.value.end() ? nullptr : &*it;
}

std::string ObjectReader::memberPath(std::string_view key) const { return appendKey(node_.path, key); }

}  // namespace quiven::json
