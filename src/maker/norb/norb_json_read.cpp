// JSON reader of libnorb. The text is read into a scratch document first and merged into the
// target only when the whole text was good, so a bad text changes nothing.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "maker/hexdigit/hexdigit.h"
#include "maker/norb/norb_internal.h"

namespace norb {

// 16u << 20 is 16777216 bytes. Both size checks in bson_read_file use ">", so a file of exactly
// this size is still read.
constexpr size_t kMaxFile = 16u << 20;

namespace {

// Recursive descent over [p, end), storing each value in doc as soon as it is read. The methods
// return false on failure, leave the code in error and leave p near the spot where reading
// stopped, which parseJson turns into the reported position. A false result must be passed
// straight up, since p may then stand in the middle of a token.
struct Reader {
    bson* doc;
    const char* p;
    const char* end;
    int line = 1;
    int error = 0;

    // Keeps the first code only, so an outer method that fails again because an inner one did
    // cannot hide the cause. The constant false result lets callers write "return fail(...)".
    bool fail(int err)
    {
        if (!error)
            error = err;
        return false;
    }

    // Lines are counted here and nowhere else. That is enough because string() refuses a raw line
    // feed, so one can be passed over only between tokens.
    void skipBlank()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) {
            if (*p == '\n')
                ++line;
            ++p;
        }
    }

    // The double quote is accepted whatever b_quote holds; a b_quote of 0 adds no second quote
    // character.
    bool isQuote(char c) const { return c == '"' || (doc->b_quote && c == doc->b_quote); }

    bool hex4(uint32_t* out)
    {
        if (end - p < 4)
            return fail(EILSEQ);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            int d = hex_digit(p[i]);
            if (d < 0)
                return fail(EILSEQ);
            v = v * 16 + uint32_t(d);
        }
        p += 4;
        *out = v;
        return true;
    }

    // Appends cp as one to four UTF-8 bytes. For 0xE9 the lead byte is 0xC0 | 3 = 0xC3 and the
    // next 0x80 | 0x29 = 0xA9. Surrogates must not get here; string() has already refused or
    // combined them.
    static void putUtf8(std::string& s, uint32_t cp)
    {
        if (cp < 0x80) {
            s += char(cp);
        } else if (cp < 0x800) {
            s += char(0xC0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        } else {
            s += char(0xF0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3F));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        }
    }

    // p must stand on the opening quote. Appends the decoded characters to s and leaves p after
    // the closing quote; on failure s may hold part of the text.
    bool string(std::string& s)
    {
        char q = *p++;
        while (true) {
            if (p >= end)
                return fail(EILSEQ);
            unsigned char c = static_cast<unsigned char>(*p);
            // Only the character that opened the string closes it, so a single quote needs no
            // escape between double quotes, nor the reverse.
            if (c == static_cast<unsigned char>(q)) {
                ++p;
                return true;
            }
            if (c < 0x20)
                return fail(EILSEQ);
            if (c == '\\') {
                if (++p >= end)
                    return fail(EILSEQ);
                char e = *p++;
                switch (e) {
                case '"': case '\\': case '/': s += e; break;
                case 'b': s += '\b'; break;
                case 'f': s += '\f'; break;
                case 'n': s += '\n'; break;
                case 'r': s += '\r'; break;
                case 't': s += '\t'; break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!hex4(&cp))
                        return false;
                    // A low surrogate is valid only as the second half of a pair, which is
                    // consumed below, so one met first is an error.
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return fail(EILSEQ);
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        uint32_t low = 0;
                        if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                            return fail(EILSEQ);
                        p += 2;
                        if (!hex4(&low) || low < 0xDC00 || low > 0xDFFF)
                            return fail(EILSEQ);
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    putUtf8(s, cp);
                    break;
                }
                default:
                    // Reached with q only for the extra quote character, as '"' is handled above.
                    // Escaping a quote other than the opening one, such as \' between double
                    // quotes, is an error.
                    if (e == q) {
                        s += e;
                        break;
                    }
                    return fail(EILSEQ);
                }
                continue;
            }
            if (c < 0x80) {
                s += char(c);
                ++p;
                continue;
            }
            // A multi-byte character must be whole and lie inside the text.
            size_t room = size_t(end - p);
            // The fifth byte stays 0, so a character cut off by the end of the text meets a NUL in
            // tmp and is refused, and the decoder does not read past end.
            char tmp[5] = {};
            std::memcpy(tmp, p, room < 4 ? room : 4);
            uint32_t cp = 0;
            const char* after = unicode_from_utf8(&cp, tmp);
            if (!after)
                return fail(EILSEQ);
            s.append(p, size_t(after - tmp));
            p += after - tmp;
        }
    }

    // Checks the JSON number grammar by hand, then converts exactly the span from start to p. The
    // hand check is needed because from_chars has its own grammar, which takes forms such as "inf"
    // or "1." that JSON forbids.
    bool number(Value& v)
    {
        const char* start = p;
        bool integral = true;
        if (p < end && *p == '-')
            ++p;
        if (p >= end || !(*p >= '0' && *p <= '9'))
            return fail(EILSEQ);
        // A leading zero stands alone. For "01" the number ends after "0", and the caller then
        // fails on "1", where it expects a comma or a closing bracket.
        if (*p == '0')
            ++p;
        else
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        if (p < end && *p == '.') {
            integral = false;
            ++p;
            if (p >= end || !(*p >= '0' && *p <= '9'))
                return fail(EILSEQ);
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            integral = false;
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (p >= end || !(*p >= '0' && *p <= '9'))
                return fail(EILSEQ);
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (integral) {
            // An integer too large for int64_t, such as 9223372036854775808, reports out of range
            // here and falls through to the double conversion.
            auto r = std::from_chars(start, p, v.i64);
            if (r.ec == std::errc() && r.ptr == p) {
                v.type = BSON_INT64;
                return true;
            }
        }
        // Fractions, exponents and integers beyond 64 bits are doubles; beyond double range fails.
        auto r = std::from_chars(start, p, v.d);
        if (r.ec != std::errc() || r.ptr != p)
            return fail(EILSEQ);
        v.type = BSON_DOUBLE;
        return true;
    }

    // Compares only the letters of word. Anything glued to them, as in "truex", is caught by the
    // caller, which wants a comma or a closing bracket next.
    bool literal(const char* word, Value& v, int type, bool b)
    {
        size_t n = std::strlen(word);
        if (size_t(end - p) < n || std::memcmp(p, word, n) != 0)
            return fail(EILSEQ);
        p += n;
        v.type = type;
        v.b = b;
        return true;
    }

    // Reads one value into child `name` of container (an array index when isIndex).
    bool member(uint32_t container, std::string_view name, bool isIndex)
    {
        skipBlank();
        if (p >= end)
            return fail(EILSEQ);
        Value v;
        std::string text;
        char c = *p;
        // p stays on the bracket; the element is stored empty first and nested() then fills it, so
        // children always have a parent offset to attach to.
        if (c == '{' || c == '[') {
            v.type = c == '{' ? BSON_DOCUMENT : BSON_ARRAY;
        } else if (isQuote(c)) {
            if (!string(text))
                return false;
            // len is 32 bits and counts the NUL, so a size of UINT32_MAX would wrap to 0 in the
            // addition below.
            if (text.size() >= UINT32_MAX)
                return fail(EILSEQ);
            v.type = BSON_STRING;
            // Borrowed from the local text, which lives until storeChild has made its own copy.
            v.text = text.c_str();
            v.len = uint32_t(text.size() + 1);
        } else if (c == 't') {
            if (!literal("true", v, BSON_BOOL, true)) return false;
        } else if (c == 'f') {
            if (!literal("false", v, BSON_BOOL, false)) return false;
        } else if (c == 'n') {
            // number() is the fallback for every other first character, so stray input such as "]"
            // or "x" ends as EILSEQ there.
            if (!literal("null", v, BSON_NULL, false)) return false;
        } else if (!number(v)) {
            return false;
        }
        uint32_t made = 0;
        // With replace set, a repeated key takes the later value but keeps the first one's place.
        // Containers are not merged: {"a":{"x":1},"a":{"y":2}} leaves only y in a. made is an
        // offset and not a pointer because the node array may move as children are added.
        if (int err = storeChild(doc, container, name, isIndex, v, true, &made))
            return fail(err);
        if (v.type == BSON_DOCUMENT || v.type == BSON_ARRAY)
            return nested(made, v.type);
        return true;
    }

    // p is at "{" or "[" of the element at off.
    bool nested(uint32_t off, int type)
    {
        // The root object is not counted, since parseJson calls object() directly. 32 containers
        // below the root are accepted and a 33rd gives EOVERFLOW. This check also bounds the
        // recursion and the indexes into b_value and b_type.
        if (doc->b_depth >= BSON_MAX_DEPTH)
            return fail(EOVERFLOW);
        doc->b_value[doc->b_depth] = off;
        doc->b_type[doc->b_depth] = uint8_t(type);
        doc->b_depth++;
        bool ok = type == BSON_DOCUMENT ? object(off) : array(off);
        // Undone on failure as well, so each level leaves the depth as it found it.
        doc->b_depth--;
        return ok;
    }

    bool object(uint32_t off)
    {
        ++p;  // "{"
        skipBlank();
        if (p < end && *p == '}') {
            ++p;
            return true;
        }
        // After a comma the loop demands another quoted name, so a trailing comma as in {"a":1,}
        // fails.
        while (true) {
            skipBlank();
            if (p >= end || !isQuote(*p))
                return fail(EILSEQ);
            std::string name;
            if (!string(name))
                return false;
            skipBlank();
            if (p >= end || *p != ':')
                return fail(EILSEQ);
            ++p;
            if (!member(off, name, false))
                return false;
            skipBlank();
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            if (p < end && *p == '}') {
                ++p;
                return true;
            }
            return fail(EILSEQ);
        }
    }

    bool array(uint32_t off)
    {
        ++p;  // "["
        skipBlank();
        if (p < end && *p == ']') {
            ++p;
            return true;
        }
        // Only the check above accepts an empty array. After a comma member() must find a value,
        // so [1,] fails on the "]".
        while (true) {
            if (!member(off, {}, true))
                return false;
            skipBlank();
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            if (p < end && *p == ']') {
                ++p;
                return true;
            }
            return fail(EILSEQ);
        }
    }
};

}  // namespace

// Reads one object from [text, end) into the root of doc, which is meant to be an empty scratch
// document. Returns 0 or the first error; stop, when given, receives the reading position on
// failure too.
int parseJson(bson* doc, const char* text, const char* end, const char** stop)
{
    Reader r{doc, text, end};
    doc->b_depth = 0;
    r.skipBlank();
    bool ok;
    // Text that is blank or starts with another value is EINVAL, not a syntax error, and gets no
    // position.
    if (r.p >= end || *r.p != '{') {
        ok = r.fail(EINVAL);
    } else {
        ok = r.object(0);
        if (ok) {
            r.skipBlank();
            // Only blanks may follow the closing brace; a second object or any other text makes
            // the whole read fail.
            if (r.p != end)
                ok = r.fail(EILSEQ);
        }
    }
    doc->b_depth = 0;
    if (stop)
        *stop = r.p;
    if (ok)
        return 0;
    // Other codes leave the position fields as they were, which is 0 and "" in a document fresh
    // from bson_init.
    if (r.error == EILSEQ || r.error == EOVERFLOW) {
        doc->b_parse_line = r.line;
        size_t n = 0;
        const char* at = r.p < end ? r.p : end;
        // Copies at most 31 bytes, leaving room for the NUL, and stops at a line feed so that the
        // excerpt stays on one line.
        while (at + n < end && n < sizeof doc->b_parse_err - 1 && at[n] != '\n')
            ++n;
        std::memcpy(doc->b_parse_err, at, n);
        doc->b_parse_err[n] = '\0';
    }
    return r.error;
}

}  // namespace norb

int bson_from_json(bson* doc, bson_off off, const char* name, int format, const char* text, size_t length,
                   const char** end)
{
    int err = 0;
    uint32_t into = 0;
    // Cleared up front so that a position left by an earlier read cannot be taken for this one's.
    doc->b_parse_line = 0;
    doc->b_parse_err[0] = '\0';
    if (format != BSON_FORMAT_JSON || !text || !doc->b_buf) {
        err = EINVAL;
    } else if ((err = norb::resolve(doc, off, name, &into)) != 0) {
    } else if (norb::nodeAt(doc, into)->type != BSON_DOCUMENT) {
        err = ENOTDIR;
    } else {
        // The text ends at its first NUL, or after length bytes.
        const char* stop = text + (length ? strnlen(text, length) : std::strlen(text));
        bson scratch;
        // The scratch document shares the target's heap but has no callback, so an error inside it
        // is not reported twice. The single report is the one at the end of this function.
        err = bson_init(&scratch, nullptr, 0, doc->b_vmem, doc->b_sep, 16, nullptr);
        if (!err) {
            // bson_init sets the quote to '"', so the caller's choice has to be carried over
            // before parsing.
            scratch.b_quote = doc->b_quote;
            err = norb::parseJson(&scratch, text, stop, end);
            if (err) {
                doc->b_parse_line = scratch.b_parse_line;
                std::memcpy(doc->b_parse_err, scratch.b_parse_err, sizeof doc->b_parse_err);
            }
            // Merges the top-level members one by one and stops at the first error. After a failed
            // parse the loop does not run at all.
            for (bson_iter it = bson_first(&scratch, 0); !err && it;) {
                const char* child = nullptr;
                bson_next(&scratch, &it, nullptr, &child, nullptr);
                err = bson_copy(&scratch, 0, doc, into, child, 0);
            }
        }
        // Also right when bson_init failed, since b_buf is then null and bson_fini returns at
        // once.
        bson_fini(&scratch);
    }
    // reportRead keeps the line and excerpt stored above for the callback, where report would
    // clear them. Nothing is called when err is 0.
    norb::reportRead(doc, off, name, BSON_DOCUMENT, err);
    return err;
}

int bson_read_file(bson* doc, bson_off off, const char* name, int format, const char* path)
{
    int err = 0;
    std::string text;
    int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        err = path ? errno : EINVAL;
    } else {
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            // errno is saved here and below before close() can overwrite it.
            err = errno;
        } else if (size_t(st.st_size) > norb::kMaxFile) {
            err = EFBIG;
        } else {
            char buf[65536];
            while (true) {
                ssize_t n = read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    err = errno;
                    break;
                }
                if (n == 0)
                    break;
                text.append(buf, size_t(n));
                // Checked again while reading because the size from fstat may be too small: a file
                // can grow, and a pipe does not give its length there.
                if (text.size() > norb::kMaxFile) {
                    err = EFBIG;
                    break;
                }
            }
        }
        close(fd);
    }
    if (err) {
        // Failures to open or read are reported with the path in place of a member name. Later
        // errors are left to bson_from_json, so each failure reaches the callback once.
        norb::report(doc, off, path, BSON_DOCUMENT, err);
        return err;
    }
    if (text.empty())
        text.push_back(' ');  // an empty file is not an object, like an empty text
    return bson_from_json(doc, off, name, format, text.c_str(), text.size(), nullptr);
}
