// The details of a firmware-update job.
#pragma once

#include <optional>
#include <string>

#include "logpages/PageCoding.h"

namespace quiven {

struct JobInfoUpdate {
    std::optional<std::string> msg;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::JobInfoUpdate> {
    // Fails when the value is not an object or "msg" is present and not text.
    static Result<quiven::JobInfoUpdate> decode(const Node& n)
    {
        QV_TRY(auto obj, ObjectReader::from(n));
        quiven::JobInfoUpdate u;
        QV_TRY(u.msg, obj.optional<std::string>("msg"));
        return u;
    }
};
