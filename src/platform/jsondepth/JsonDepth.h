// JSON and CBOR read from a peer or a file, with a bound on how deeply arrays and objects nest.
//
// nlohmann-json reads CBOR by recursion and copies and compares every value by recursion, one
// stack frame per level: a document a hundred thousand levels deep (a hundred kilobytes of
// brackets) overflows the stack of whoever reads it or copies what was read. The parse here stops
// at kMaxDepth levels, before anything deep was built, and says why it stopped; no document the
// programs write comes near the bound.
//
//     auto doc = platform::jsondepth::parseJson(text);           // nlohmann::json
//     auto doc = platform::jsondepth::parseJson<nlohmann::ordered_json>(first, last);
//     auto doc = platform::jsondepth::parseCbor(bytes);
//     if (!doc) return fail(doc.error().message);   // "nested deeper than 512 levels"
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace platform::jsondepth {

// Arrays and objects inside one another; the outermost counts as the first level.
inline constexpr std::size_t kMaxDepth = 512;

struct ParseError {
    enum class Kind { invalid, tooDeep };
    Kind kind = Kind::invalid;
    // "not valid JSON", "not valid CBOR", "nested deeper than 512 levels"
    std::string message;
};

template <class T>
using Result = std::expected<T, ParseError>;

// "not valid JSON" or "not valid CBOR".
inline ParseError invalid(nlohmann::json::input_format_t format)
{
    return {ParseError::Kind::invalid,
            format == nlohmann::json::input_format_t::cbor ? "not valid CBOR" : "not valid JSON"};
}

// "nested deeper than <depth> levels".
inline ParseError tooDeep(std::size_t depth)
{
    return {ParseError::Kind::tooDeep, "nested deeper than " + std::to_string(depth) + " levels"};
}

namespace detail {

// Builds the document as nlohmann's own reader does and refuses the level past the bound, so
// that neither the reader's recursion nor the document gets deeper than that.
template <class Json>
class BoundedSax {
public:
    using number_integer_t = typename Json::number_integer_t;
    using number_unsigned_t = typename Json::number_unsigned_t;
    using number_float_t = typename Json::number_float_t;
    using string_t = typename Json::string_t;
    using binary_t = typename Json::binary_t;

    BoundedSax(Json& result, std::size_t maxDepth) : dom_(result, false), maxDepth_(maxDepth) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
    bool string(string_t& v) { return dom_.string(v); }
    bool binary(binary_t& v) { return dom_.binary(v); }
    bool key(string_t& v) { return dom_.key(v); }
    bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
    bool end_object()
    {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
    bool end_array()
    {
        --depth_;
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& e)
    {
        return dom_.parse_error(position, token, e);
    }

    bool tooDeep() const { return tooDeep_; }

private:
    bool enter()
    {
        if (++depth_ > maxDepth_) {
            tooDeep_ = true;
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::size_t maxDepth_;
    std::size_t depth_ = 0;
    bool tooDeep_ = false;
};

template <class Json, class... Input>
Result<Json> parse(nlohmann::json::input_format_t format, std::size_t maxDepth, Input&&... input)
{
    Json result;
    BoundedSax<Json> sax(result, maxDepth);
    bool parsed = false;
    try {
        parsed = Json::sax_parse(std::forward<Input>(input)..., &sax, format, true);
    } catch (const nlohmann::json::exception&) {
        parsed = false;
    }
    if (sax.tooDeep())
        return std::unexpected(jsondepth::tooDeep(maxDepth));
    if (!parsed)
        return std::unexpected(invalid(format));
    return result;
}

}  // namespace detail

// One JSON text (a string, string view, stream, or a pair of iterators), nothing after it but
// white space; comments are not JSON.
template <class Json = nlohmann::json, class... Input>
Result<Json> parseJson(Input&&... input)
{
    return detail::parse<Json>(nlohmann::json::input_format_t::json, kMaxDepth, std::forward<Input>(input)...);
}

// One CBOR item (a byte container or a pair of iterators), nothing after it; tags refused.
template <class Json = nlohmann::json, class... Input>
Result<Json> parseCbor(Input&&... input)
{
    return detail::parse<Json>(nlohmann::json::input_format_t::cbor, kMaxDepth, std::forward<Input>(input)...);
}

}  // namespace platform::jsondepth
