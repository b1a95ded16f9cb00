// The order in which the device writes the members of its JSON pages: the order the client's
// record of each page declares, so that a page reads the same whether the client or the device
// wrote it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sim {

// A JSON page as the device writes it: its members in the order they were set.
using PageJson = nlohmann::ordered_json;

// The members of the object with the keys of `order` first, in that order, then the others as
// the object holds them; a value that is not an object is returned as it is.
template <class Json>
PageJson inRecordOrder(const Json& value, std::initializer_list<std::string_view> order)
{
    if (!value.is_object())
        return PageJson(value);
    PageJson out = PageJson::object();
    for (std::string_view key : order)
        if (auto it = value.find(std::string(key)); it != value.end())
            out[std::string(key)] = PageJson(*it);
    for (auto it = value.begin(); it != value.end(); ++it)
        if (!out.contains(it.key()))
            out[it.key()] = PageJson(it.value());
    return out;
}

}  // namespace sim
