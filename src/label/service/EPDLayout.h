// One label layout: a name ("Device" for the layout read from the device, the folder name for a
// built-in one) and its state grids. Shared by reference; two layouts are the same layout when
// their names are equal, whatever their grids.
#pragma once

#include "label/service/EPDGrid.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quiven {

class EPDLayout {
public:
    EPDLayout(std::string name, std::vector<std::shared_ptr<EPDGrid>> grids)
        : name(std::move(name)), grids(std::move(grids))
    {
    }
    static std::shared_ptr<EPDLayout> make(std::string name, std::vector<std::shared_ptr<EPDGrid>> grids)
    {
        return std::make_shared<EPDLayout>(std::move(name), std::move(grids));
    }

    std::string name;
    // In the order given.
    std::vector<std::shared_ptr<EPDGrid>> grids;

    bool operator==(const EPDLayout& other) const { return name == other.name; }
    size_t hash() const { return std::hash<std::string>{}(name); }

    // For sets and maps of shared layouts, keyed by name.
    struct Hash {
        size_t operator()(const EPDLayout& l) const { return l.hash(); }
        size_t operator()(const std::shared_ptr<EPDLayout>& l) const { return l ? l->hash() : 0; }
    };
    struct Equal {
        bool operator()(const EPDLayout& a, const EPDLayout& b) const { return a == b; }
        bool operator()(const std::shared_ptr<EPDLayout>& a, const std::shared_ptr<EPDLayout>& b) const
        {
            return a && b ? *a == *b : a == b;
        }
    };
};

}  // namespace quiven

template <>
struct std::hash<quiven::EPDLayout> {
    size_t operator()(const quiven::EPDLayout& l) const { return l.hash(); }
};
