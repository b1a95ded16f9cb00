#include "label/service/EPDJSONValue.h"

#include "platform/jsondepth/JsonDepth.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include <limits>

namespace quiven {

namespace {

// The attempts in their order: text, exact 64-bit integer, truth value, array, object, null. A
// JSON true or false is no integer, and a number with a fraction or beyond 64 bits passes none;
// a failure inside a container fails the container itself, so the error names the outermost
// value.
std::optional<EPDJSONValue> decodeAt(const json::Value& v, int depth)
{
    if (v.is_string())
        return EPDJSONValue::string(v.get<std::string>());
    if (v.is_number_integer() && !v.is_number_unsigned())
        return EPDJSONValue::number(v.get<int64_t>());
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return EPDJSONValue::number(static_cast<int64_t>(u));
    }
    if (v.is_boolean())
        return EPDJSONValue::boolean(v.get<bool>());
    if (v.is_array() || v.is_object()) {
        if (depth >= EPDJSONValue::maximumDepth)
            return std::nullopt;
        if (v.is_array()) {
            EPDJSONValue::Array elements;
            elements.reserve(v.size());
            for (const json::Value& element : v) {
                auto decoded = decodeAt(element, depth + 1);
                if (!decoded)
                    return std::nullopt;
                elements.push_back(std::move(*decoded));
            }
            return EPDJSONValue::array(std::move(elements));
        }
        EPDJSONValue::Dictionary members;
        for (auto it = v.begin(); it != v.end(); ++it) {
            auto decoded = decodeAt(it.value(), depth + 1);
            if (!decoded)
                return std::nullopt;
            // A repeated key keeps its last value, as the JSON reader keeps it.
            members.insert_or_assign(it.key(), std::move(*decoded));
        }
        return EPDJSONValue::dictionary(std::move(members));
    }
    if (v.is_null())
        return EPDJSONValue::null();
    return std::nullopt;
}

}  // namespace

std::optional<int64_t> EPDJSONValue::numberValue() const
{
    if (const auto* n = std::get_if<int64_t>(&payload_))
        return *n;
    return std::nullopt;
}

std::optional<bool> EPDJSONValue::boolValue() const
{
    if (const auto* b = std::get_if<bool>(&payload_))
        return *b;
    return std::nullopt;
}

std::optional<std::string> EPDJSONValue::templateVariableName() const
{
    const std::string* text = stringValue();
    if (!text)
        return std::nullopt;
    static const auto* pattern = new QRegularExpression(QStringLiteral("\\$\\{([a-zA-Z0-9_.]+)\\}"));
    const QRegularExpressionMatch match = pattern->match(QString::fromStdString(*text));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toStdString();
}

std::expected<EPDJSONValue, json::DecodeError> decodeEPDJSONValue(std::string_view text)
{
    // A document nested past what the parser reads is past the value's own depth as well, and is
    // refused as any value too deep is.
    auto parsed = platform::jsondepth::parseJson<json::Value>(text.begin(), text.end());
    if (!parsed)
        return std::unexpected(json::DecodeError{
            "$", parsed.error().kind == platform::jsondepth::ParseError::Kind::tooDeep ? "Unsupported type" : parsed.error().message});
    return json::decodeValue<EPDJSONValue>(*parsed);
}

std::string encodeEPDJSONValue(const EPDJSONValue& value)
{
    // A text made in the program may hold bytes that are not UTF-8; they are written replaced
    // rather than failing the whole document.
    return json::encodeValue(value).dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

namespace json {

Result<EPDJSONValue> Coder<EPDJSONValue>::decode(const Node& n)
{
    auto decoded = decodeAt(n.value, 0);
    if (!decoded)
        return std::unexpected(n.error("Unsupported type"));
    return std::move(*decoded);
}

Value Coder<EPDJSONValue>::encode(const EPDJSONValue& v)
{
    return std::visit(
        [](const auto& payload) -> Value {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, EPDJSONValue::Array>) {
                Value out = Value::array();
                for (const EPDJSONValue& element : payload)
                    out.push_back(Coder<EPDJSONValue>::encode(element));
                return out;
            } else if constexpr (std::is_same_v<T, EPDJSONValue::Dictionary>) {
                Value out = Value::object();
                for (const auto& [key, member] : payload)
                    out[key] = Coder<EPDJSONValue>::encode(member);
                return out;
            } else if constexpr (std::is_same_v<T, EPDJSONValue::Null>) {
                return nullptr;
            } else {
                return payload;
            }
        },
        v.payload());
}

}  // namespace json

}  // namespace quiven
