/*
 * Fetches a text by key from the resource folder's strings table and fills its placeholders. The
 * overload with arguments looks the pattern up first and passes it to format, which copies it in a
 * single pass. Inserted values are not scanned again, so a "%@" inside a device name stays as it
 * is. The overload without arguments skips format, so "%%" in its text stays doubled.
 */
#include "foundation/L10n.h"

#include "platform/bundle/Bundle.h"

namespace quiven {

std::string L10n::Argument::text() const
{
    return isNumber_ ? signedText() : text_;
}

std::string L10n::Argument::unsignedText() const
{
    // A negative value is shown as it is rather than wrapped round to a huge number.
    return signedText();
}

std::string L10n::Argument::signedText() const
{
    if (!isNumber_)
        return text_;
    // Sign and magnitude are held apart, so even the lowest 64-bit integer prints without
    // overflow.
    return (negative_ ? "-" : "") + std::to_string(magnitude_);
}

std::string L10n::text(std::string_view key, std::string_view englishDefault, std::string_view)
{
    return platform::bundle::localizedString(platform::bundle::resourceDirectory(), std::string(key),
                                             std::string(englishDefault));
}

std::string L10n::text(std::string_view key, std::string_view englishDefault, std::string_view comment,
                       std::initializer_list<Argument> arguments)
{
    return format(text(key, englishDefault, comment), arguments);
}

std::string L10n::format(std::string_view pattern, std::initializer_list<Argument> arguments)
{
    std::string out;
    // Advanced by plain placeholders alone; positional ones leave it where it is, so "%2$@ %@"
    // with a and b gives "b a".
    auto next = arguments.begin();
    auto isSpec = [](char s) { return s == '@' || s == 'u' || s == 'd'; };
    auto put = [&out](const Argument& argument, char spec) {
        out += spec == '@' ? argument.text() : spec == 'u' ? argument.unsignedText() : argument.signedText();
    };
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        char spec = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        // A positional placeholder ("%2$@") takes the argument of that number, so that a
        // translation may put the arguments in another order.
        if (c == '%' && spec >= '1' && spec <= '9') {
            size_t j = i + 1;
            size_t position = 0;
            // The bound stops the number at four digits, which keeps it from overflowing. In
            // "%12345$@" the next character is then "5" and not "$", so the sequence stays as
            // written.
            while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && position < 1000)
                position = position * 10 + size_t(pattern[j++] - '0');
            if (j + 1 < pattern.size() && pattern[j] == '$' && isSpec(pattern[j + 1]) && position >= 1 &&
                position <= arguments.size()) {
                put(*(arguments.begin() + (position - 1)), pattern[j + 1]);
                // Leaves i on the specifier, and the loop's own step moves past it.
                i = j + 1;
                continue;
            }
        }
        // Also reached by a positional form that did not fit, such as "%5$@" with two arguments:
        // its characters are copied one by one.
        if (c != '%' || (!isSpec(spec) && spec != '%')) {
            out += c;
            continue;
        }
        ++i;
        if (spec == '%') {
            out += '%';
        } else if (next == arguments.end()) {
            out += '%';
            out += spec;
        } else {
            put(*next, spec);
            ++next;
        }
    }
    return out;
}

}  // namespace quiven
