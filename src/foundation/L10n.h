// User-visible texts: a key of the running program's default strings table with its English
// default, and the formatting of texts with placeholders.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace quiven {

class L10n {
public:
    // One value for a placeholder: "%@" takes its text (a number in decimal), "%u" and "%d" the
    // number as unsigned or signed (a text as it is).
    class Argument {
    public:
        Argument(std::string_view text) : text_(text) {}
        Argument(const std::string& text) : text_(text) {}
        Argument(const char* text) : text_(text) {}
        template <class N, std::enable_if_t<std::is_integral_v<N> && !std::is_same_v<N, bool>, int> = 0>
        Argument(N number) : isNumber_(true), negative_(number < 0), magnitude_(magnitudeOf(number))
        {
        }

        std::string text() const;      // for "%@"
        std::string unsignedText() const;  // for "%u": a negative number keeps its sign
        std::string signedText() const;    // for "%d"

    private:
        template <class N>
        static uint64_t magnitudeOf(N n)
        {
            if constexpr (std::is_signed_v<N>)
                return n < 0 ? uint64_t(0) - static_cast<uint64_t>(static_cast<int64_t>(n)) : static_cast<uint64_t>(n);
            else
                return static_cast<uint64_t>(n);
        }
        std::string text_;
        bool isNumber_ = false;
        bool negative_ = false;
        uint64_t magnitude_ = 0;
    };

    // The key's text in the main bundle's default table ("Localizable.json" in the resource
    // folder), else the English default. The comment is for translators only.
    static std::string text(std::string_view key, std::string_view englishDefault, std::string_view comment);
    // The same text with its placeholders replaced by the arguments in order.
    static std::string text(std::string_view key, std::string_view englishDefault, std::string_view comment,
                            std::initializer_list<Argument> arguments);

    // Replaces "%@", "%u" and "%d" by the arguments in order, "%n$@" (and "%n$u", "%n$d") by the
    // n-th argument, and "%%" by "%". A placeholder
    // without an argument, and any other "%" sequence, stays as written; surplus arguments are
    // ignored.
    static std::string format(std::string_view pattern, std::initializer_list<Argument> arguments);
};

}  // namespace quiven
