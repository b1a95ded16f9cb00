// What a scrub does on each SSD, by the SSD's name.
#pragma once

#include <map>
#include <string>

#include "logpages/JobInfoScrubType.h"
#include "logpages/PageCoding.h"

namespace quiven {

struct JobInfoScrubDevices {
    using NameKey = PageKey;

    std::map<std::string, JobInfoScrubType> devices;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::JobInfoScrubDevices> {
    // Fails only when the value is not an object; an SSD whose value is not one of the scrub
    // texts is left out.
    static Result<quiven::JobInfoScrubDevices> decode(const Node& n)
    {
        quiven::JobInfoScrubDevices d;
        QV_TRY(d.devices, decodeMapDroppingBad<quiven::JobInfoScrubType>(n));
        return d;
    }
};
