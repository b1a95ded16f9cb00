// The details of a data scrub job: how much of its live data is still to do, what it does, and
// what it does on each SSD.
#pragma once

#include <cstdint>
#include <optional>

#include "logpages/JobInfoScrubDevices.h"
#include "logpages/JobInfoScrubType.h"
#include "logpages/PageCoding.h"

namespace quiven {

struct JobInfoScrub {
    std::optional<int64_t> live;  // bytes the scrub covers
    std::optional<int64_t> todo;  // bytes of those still to do
    std::optional<JobInfoScrubType> type;
    std::optional<JobInfoScrubDevices> devices;

    // 1 - todo / live; none unless both are present and live is above 0.
    std::optional<double> fractionDone() const
    {
        if (!live || !todo || *live <= 0)
            return std::nullopt;
        return 1.0 - double(*todo) / double(*live);
    }
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::JobInfoScrub> {
    // Fails when the value is not an object or a present field has the wrong form.
    static Result<quiven::JobInfoScrub> decode(const Node& n)
    {
        QV_TRY(auto obj, ObjectReader::from(n));
        quiven::JobInfoScrub s;
        QV_TRY(s.live, obj.optional<int64_t>("live"));
        QV_TRY(s.todo, obj.optional<int64_t>("todo"));
        QV_TRY(s.type, obj.optional<quiven::JobInfoScrubType>("type"));
        QV_TRY(s.devices, obj.optional<quiven::JobInfoScrubDevices>("devices"));
        return s;
    }
};
