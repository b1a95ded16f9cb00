// The texts and addresses of the help links, each looked up on first use in a program's default
// strings table and then kept for the life of the object, so that a change of language while the
// program runs leaves a link already read as it was. Safe to read from any thread.
#pragma once

#include "security/links/HelpLink.h"

#include <QtCore/QUrl>

#include <array>
#include <mutex>
#include <optional>
#include <string>

namespace quiven {

class HelpLinks {
public:
    // Over the strings table of a resource folder; none: the main bundle's resource folder as it
    // is when a link is first read.
    explicit HelpLinks(std::optional<std::string> resourceDirectory = std::nullopt);
    HelpLinks(const HelpLinks&) = delete;
    HelpLinks& operator=(const HelpLinks&) = delete;

    // The links of the running program, over its main bundle.
    static HelpLinks& main();

    // The translated text, else the default.
    const std::string& text(HelpLink link);
    // The text as an address: always one for a required link, none for a text-only link or an
    // optional one whose text is no address.
    const std::optional<QUrl>& address(HelpLink link);

    // An absolute address in strict form (a scheme, no blanks or other characters an address
    // cannot hold).
    static std::optional<QUrl> parse(const std::string& text);

private:
    struct Resolved {
        std::once_flag once;
        std::string text;
        std::optional<QUrl> address;
    };
    Resolved& resolve(HelpLink link);

    std::optional<std::string> resourceDirectory_;
    std::array<Resolved, kHelpLinkCount> links_;
};

}  // namespace quiven
