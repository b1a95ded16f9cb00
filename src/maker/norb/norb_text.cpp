// Type names, error texts and UTF-8 decoding of libnorb.
#include <cerrno>
#include <cstring>

#include "maker/norb/norb.h"

#define NORB_U "unknown"
#define NORB_U4 NORB_U, NORB_U, NORB_U, NORB_U
#define NORB_U16 NORB_U4, NORB_U4, NORB_U4, NORB_U4
#define NORB_U64 NORB_U16, NORB_U16, NORB_U16, NORB_U16

// The index is the BSON element type byte, so a lookup by unsigned byte needs no bounds check.
// Position is what gives an entry its meaning: the first row holds 0 to 7 and the second 8 to 15,
// which puts "datetime" at 9. Gaps have to be filled with NORB_U, since a shorter list would leave
// null pointers at the end.
const char* const bson_type_name[256] = {
    NORB_U, "double", "string", "document", "array", "binary", NORB_U, "objectid",
    "boolean", "datetime", "null", NORB_U, NORB_U, NORB_U, NORB_U, NORB_U,
    "int32", NORB_U, "int64", NORB_U, NORB_U4, NORB_U4, NORB_U4,  // 16-31
    NORB_U16, NORB_U16, NORB_U64, NORB_U64, NORB_U64,  // 32-255
};
static_assert(sizeof(bson_type_name) / sizeof(bson_type_name[0]) == 256);

const char* bson_errtext(int error)
{
    // Library errors are carried as errno values, some with a meaning of their own here, such as
    // EILSEQ for JSON syntax. The texts are literals, so the caller must not free them.
    switch (error) {
    case 0: return "no error";
    case ENOENT: return "no such member";
    case EEXIST: return "member already exists";
    case ENOTDIR: return "not a document or array";
    case EINVAL: return "invalid argument or value";
    case ENOMEM: return "out of memory";
    case EILSEQ: return "JSON syntax error";
    case EOVERFLOW: return "nested too deeply";
    case EFBIG: return "file too large";
    case EIO: return "input/output error";
    case EACCES: return "permission denied";
    default: return "document error";
    }
}

const char* unicode_from_utf8(uint32_t* cp, const char* text)
{
    auto* s = reinterpret_cast<const unsigned char*>(text);
    *cp = 0;
    // Null text fails like malformed text does: a null return with *cp left at 0.
    if (!s)
        return nullptr;
    unsigned char c = s[0];
    int extra;
    uint32_t value, min;
    if (c < 0x80) {
        *cp = c;
        // A NUL byte is decoded like other ASCII, as code point 0 with the pointer moved past it,
        // so a caller that walks a string must test for the end itself.
        return text + 1;
    } else if ((c & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this length; the check after the loop uses it
        // to refuse overlong forms.
        extra = 1, value = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, value = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, value = c & 0x07, min = 0x10000;
    } else {
        // A stray continuation byte (0x80 to 0xBF) or a lead byte from 0xF8 up cannot start a
        // sequence.
        return nullptr;
    }
    // Each continuation byte is checked before the next is read, so a NUL stops the walk.
    for (int i = 1; i <= extra; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return nullptr;
        // Each continuation byte adds six bits. E2 82 AC starts with value 2, becomes 0x82 and
        // then 0x20AC, the euro sign.
        value = (value << 6) | (s[i] & 0x3F);
    }
    // Refuses overlong forms (C0 80 gives 0, below 0x80), values past the Unicode range (F4 90 80
    // 80 gives 0x110000) and surrogates.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return nullptr;
    *cp = value;
    return text + 1 + extra;
}
