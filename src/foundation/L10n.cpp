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
    auto next = arguments.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        char spec = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (c != '%' || (spec != '@' && spec != 'u' && spec != 'd' && spec != '%')) {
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
            out += spec == '@' ? next->text() : spec == 'u' ? next->unsignedText() : next->signedText();
            ++next;
        }
    }
    return out;
}

}  // namespace quiven
