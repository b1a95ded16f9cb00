/*
 * Turns the text of a property list into one JSON value. The entry function looks at the start of
 * the text and hands it to the binary reader, the JSON parser or the XML reader defined here. The
 * XML reader descends recursively through the elements over a single view of the text, and its
 * helpers share one cursor that only moves forward. The first error ends the parse and is passed
 * up unchanged through every level, so a caller gets either the whole value or an error.
 */
#include "foundation/host/PropertyList.h"
#include "platform/jsondepth/JsonDepth.h"

#include "driver/base64.h"
#include "foundation/host/BinaryPropertyList.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <optional>
#include <vector>
#include <nlohmann/json.hpp>

namespace quiven {

// Not `json`: that name is the typed JSON helper's namespace in quiven.
using PlistValue = nlohmann::json;

namespace {

// The outermost element has depth 0, so an element at depth 256 is still read and one at 257 is
// refused. The limit keeps hostile or broken nesting from exhausting the stack, and the binary
// reader is given the same one.
constexpr int kMaxDepth = 256;

// Good for one document() call, since the cursor is never set back. It holds only a view, so the
// text must outlive the reader.
class XmlReader {
public:
    explicit XmlReader(std::string_view text) : t_(text) {}

    std::expected<PlistValue, PropertyListError> document()
    {
        skipMisc();
        if (!consume("<plist"))
            return fail("no <plist> element");
        if (!skipPast(">"))
            return fail("unterminated <plist> tag");
        skipMisc();
        PlistValue value;
        if (peekIs("</plist>")) {
            // A <plist> with nothing in it is valid and yields a JSON null, not an error.
            value = PlistValue();
        } else {
            auto v = element(0);
            if (!v)
                return v;
            value = std::move(*v);
            skipMisc();
        }
        if (!consume("</plist>"))
            return fail("expected </plist>");
        skipMisc();
        // Anything but white space, comments and the like after the closing tag rejects the whole
        // list, even though its value was read.
        if (pos_ != t_.size())
            return fail("text after </plist>");
        return value;
    }

private:
    // The offset is where the cursor stands. text() moves it only on success, so an error inside
    // character data reports where that data begins, not the exact character.
    std::unexpected<PropertyListError> fail(const std::string& what) const
    {
        return std::unexpected(PropertyListError{fmt::format("The property list is damaged at offset {}: {}.", pos_, what)});
    }

    // The substr call throws if the cursor lies beyond the end. That cannot happen as long as the
    // cursor moves only over text already matched or found; near the end, substr shortens the
    // piece and the comparison is simply false.
    bool peekIs(std::string_view s) const { return t_.substr(pos_, s.size()) == s; }
    bool consume(std::string_view s)
    {
        if (!peekIs(s))
            return false;
        pos_ += s.size();
        return true;
    }
    bool skipPast(std::string_view s)
    {
        size_t at = t_.find(s, pos_);
        if (at == std::string_view::npos)
            return false;
        pos_ = at + s.size();
        return true;
    }
    void skipSpace()
    {
        while (pos_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[pos_])))
            ++pos_;
    }
    // White space, the XML declaration, comments and the document type.
    void skipMisc()
    {
        // An unterminated construct leaves the cursor on its opening characters. No error is
        // raised here; the caller then fails because it finds no tag it expects at that place.
        for (;;) {
            skipSpace();
            if (peekIs("<?")) {
                if (!skipPast("?>"))
                    return;
            } else if (peekIs("<!--")) {
                if (!skipPast("-->"))
                    return;
            } else if (peekIs("<!DOCTYPE")) {
                if (!skipPast(">"))
                    return;
            } else {
                return;
            }
        }
    }

    // "<name>" or "<name/>": the name and whether the element is empty.
    std::optional<std::pair<std::string, bool>> openTag()
    {
        if (!consume("<"))
            return std::nullopt;
        size_t end = t_.find('>', pos_);
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view inner = t_.substr(pos_, end - pos_);
        pos_ = end + 1;
        bool empty = !inner.empty() && inner.back() == '/';
        if (empty)
            inner.remove_suffix(1);
        size_t nameEnd = 0;
        // The name stops at the first white space, so attributes are dropped: "<true />" gives
        // "true" and empty. A closing tag comes out with its slash in the name, such as "/dict",
        // which matches no known element.
        while (nameEnd < inner.size() && !std::isspace(static_cast<unsigned char>(inner[nameEnd])))
            ++nameEnd;
        return std::make_pair(std::string(inner.substr(0, nameEnd)), empty);
    }

    // Character data up to the closing tag, with the five predefined entities and numeric
    // character references decoded.
    std::expected<std::string, PropertyListError> text(const std::string& name)
    {
        std::string close = "</" + name + ">";
        // The first closing tag of this name ends the data, and any '<' before it is refused
        // below. Nested elements, comments and CDATA sections inside text are therefore errors.
        size_t end = t_.find(close, pos_);
        if (end == std::string_view::npos)
            return fail("missing " + close);
        std::string_view raw = t_.substr(pos_, end - pos_);
        std::string out;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '<')
                return fail("markup inside <" + name + ">");
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            size_t semi = raw.find(';', i);
            if (semi == std::string_view::npos)
                return fail("unterminated entity");
            std::string_view ent = raw.substr(i + 1, semi - i - 1);
            if (ent == "amp") out += '&';
            else if (ent == "lt") out += '<';
            else if (ent == "gt") out += '>';
            else if (ent == "quot") out += '"';
            else if (ent == "apos") out += '\'';
            else if (ent.size() > 1 && ent[0] == '#') {
                uint32_t cp = 0;
                // "&#x41;" leaves the digits "41" in base 16 and "&#65;" leaves "65" in base 10;
                // both give 'A'. Only a lower-case x marks hexadecimal.
                bool hex = ent[1] == 'x';
                auto digits = ent.substr(hex ? 2 : 1);
                auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
                // All digits must be used up, and zero, surrogates and values above 0x10FFFF are
                // refused, so appendUtf8 is given only code points that UTF-8 can encode.
                if (ec != std::errc() || p != digits.data() + digits.size() || cp == 0 || cp > 0x10FFFF ||
                    (cp >= 0xD800 && cp <= 0xDFFF))
                    return fail("bad character reference");
                appendUtf8(out, cp);
            } else {
                return fail("unknown entity");
            }
            // Lands on the semicolon; the loop's own increment then steps past it.
            i = semi;
        }
        pos_ = end + close.size();
        return out;
    }

    // Picks the length by range and puts six bits in each following byte. For example, 0x20AC
    // takes three bytes: 0xE2, 0x82, 0xAC. The caller must have checked the range of cp.
    static void appendUtf8(std::string& out, uint32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Base64 with white space anywhere, as property lists wrap it.
    static std::optional<std::vector<uint8_t>> base64(std::string_view s)
    {
        std::string compact;
        for (char c : s)
            if (!std::isspace(static_cast<unsigned char>(c)))
                compact += c;
        if (compact.size() % 4)
            return std::nullopt;
        size_t pad = compact.ends_with("==") ? 2 : compact.ends_with("=") ? 1 : 0;
        // The extra byte means that even an empty body gives the decoder a real buffer; the resize
        // below removes it.
        std::vector<uint8_t> out(compact.size() / 4 * 3 + 1);
        if (base64_decode(compact.data(), compact.size(), out.data(), out.size()) != 0)
            return std::nullopt;
        // Every four characters stand for three bytes, less the padding: "QUI=" gives 3 - 1 = 2
        // bytes.
        out.resize(compact.size() / 4 * 3 - pad);
        return out;
    }

    // Reads one element and, through itself, everything in it. The cursor must already stand on
    // the '<', so callers run skipMisc first.
    std::expected<PlistValue, PropertyListError> element(int depth)
    {
        if (depth > kMaxDepth)
            return fail("nested too deeply");
        auto tag = openTag();
        if (!tag)
            return fail("expected an element");
        auto [name, empty] = *tag;
        if (name == "true" || name == "false") {
            if (!empty && !consume("</" + name + ">"))
                return fail("expected </" + name + ">");
            return PlistValue(name == "true");
        }
        if (name == "dict" || name == "array") {
            PlistValue out = name == "dict" ? PlistValue::object() : PlistValue::array();
            if (empty)
                return out;
            for (;;) {
                // Skipping before the test for the closing tag allows white space and comments
                // after the last entry.
                skipMisc();
                if (consume("</" + name + ">"))
                    return out;
                if (name == "array") {
                    auto v = element(depth + 1);
                    if (!v)
                        return v;
                    out.push_back(std::move(*v));
                    continue;
                }
                auto keyTag = openTag();
                if (!keyTag || keyTag->first != "key")
                    return fail("expected <key> in <dict>");
                std::string key;
                // An empty <key/> has no closing tag to look for and stands for the empty key.
                if (!keyTag->second) {
                    auto k = text("key");
                    if (!k)
                        return std::unexpected(k.error());
                    key = std::move(*k);
                }
                skipMisc();
                // A key without a value fails here, because the closing tag of the dictionary is
                // then read as an element.
                auto v = element(depth + 1);
                if (!v)
                    return v;
                // When a key occurs twice, the later value replaces the earlier one.
                out[key] = std::move(*v);
            }
        }
        // The body is read before the name is judged, so an unknown element with a damaged body
        // reports the damage, not its name.
        std::string body;
        if (!empty) {
            auto b = text(name);
            if (!b)
                return std::unexpected(b.error());
            body = std::move(*b);
        }
        // Strings keep their white space exactly; a date is not checked or converted.
        if (name == "string" || name == "date")
            return PlistValue(body);
        if (name == "integer") {
            std::string_view s = body;
            while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
            while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
            // Negative numbers are read as signed and the rest as unsigned, so values up to
            // 18446744073709551615 fit. Trailing characters, a leading plus and overflow fall
            // through to the error.
            if (!s.empty() && s.front() == '-') {
                int64_t v = 0;
                auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
                if (ec == std::errc() && p == s.data() + s.size())
                    return PlistValue(v);
            } else {
                uint64_t v = 0;
                auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
                if (ec == std::errc() && p == s.data() + s.size())
                    return PlistValue(v);
            }
            return fail("bad <integer>");
        }
        if (name == "real") {
            // The body must parse as JSON and come out as a number, so "true" is refused.
            auto v = platform::jsondepth::parseJson(body);
            if (!v || !v->is_number())
                return fail("bad <real>");
            return std::move(*v);
        }
        if (name == "data") {
            auto bytes = base64(body);
            if (!bytes)
                return fail("bad <data>");
            // Kept as JSON binary, so that readers can tell data from a string.
            return PlistValue::binary(std::move(*bytes));
        }
        return fail("unknown element <" + name + ">");
    }

    std::string_view t_;
    size_t pos_ = 0;
};

}  // namespace

std::expected<PlistValue, PropertyListError> parsePropertyList(std::string_view text)
{
    // Must come first, since the tests below assume text.
    if (isBinaryPropertyList(text))
        return parseBinaryPropertyList(text, kMaxDepth);
    size_t first = text.find_first_not_of(" \t\r\n");
    // Blank text also goes to the XML reader, which reports that there is no <plist> element.
    if (first != std::string_view::npos && text[first] != '<') {
        auto v = platform::jsondepth::parseJson(text);
        // Excessive nesting keeps its own message, because such text may be well-formed JSON and
        // the general message below would mislead.
        if (!v && v.error().kind == platform::jsondepth::ParseError::Kind::tooDeep)
            return std::unexpected(PropertyListError{"The property list is " + v.error().message + "."});
        if (!v)
            return std::unexpected(PropertyListError{"The property list is neither XML nor JSON text."});
        return std::move(*v);
    }
    return XmlReader(text).document();
}

}  // namespace quiven
