// The pieces of a text split at its full stops, empty pieces (from doubled, leading or trailing
// stops) dropped: the grid file names and the key paths of the label are read this way.
#pragma once

#include <string_view>
#include <vector>

namespace quiven {

inline std::vector<std::string_view> dottedPieces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        const size_t end = dot == std::string_view::npos ? text.size() : dot;
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        if (dot == std::string_view::npos)
            return pieces;
        start = dot + 1;
    }
}

}  // namespace quiven
