// A word for a command line of the stand-ins' control tools: the text in single quotes, each
// quote in it closed, escaped and reopened, so that no character of it reaches the shell.
#pragma once

#include <string>

namespace quiven::test {

inline std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace quiven::test
