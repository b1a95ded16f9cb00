// The members of a JSON object in the order they were added, each key once. Readers of a saved
// text expect its keys where they stood, so an object that is decoded and written again keeps
// that order; lookups by key are exact.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quiven {

template <class V>
class OrderedMembers {
public:
    using value_type = std::pair<std::string, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    // Adds the member at the end. A key that is already present keeps its value and place;
    // the result then is false.
    bool emplace(std::string key, V value)
    {
        if (find(key) != end())
            return false;
        members_.emplace_back(std::move(key), std::move(value));
        return true;
    }

    const_iterator find(std::string_view key) const
    {
        return std::find_if(begin(), end(), [key](const value_type& m) { return m.first == key; });
    }
    size_t count(std::string_view key) const { return find(key) == end() ? 0 : 1; }

    const_iterator begin() const { return members_.begin(); }
    const_iterator end() const { return members_.end(); }
    size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }

private:
    std::vector<value_type> members_;
};

}  // namespace quiven
