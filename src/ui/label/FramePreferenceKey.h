// How a view reports its frame to the screen that lays out around it: under a key of its own,
// whose value is none until a frame is reported; of several reports the last one holds.
#pragma once

#include <QtCore/QRect>

#include <optional>

namespace quiven {

template <class Key>
struct FramePreferenceKey {
    using Value = std::optional<QRect>;
    static Value defaultValue() { return std::nullopt; }
    // A report without a frame leaves the value as it was.
    static void reduce(Value& value, const Value& next)
    {
        if (next)
            value = next;
    }
};

}  // namespace quiven
