// The details of a container hand-over job. The error pair is set only when the hand-over ended
// with an NVMe error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "logpages/PageCoding.h"

namespace quiven {

struct JobInfoHandoff {
    std::optional<std::string> name;
    std::optional<std::string> desc;
    std::optional<int64_t> ioe_sct;  // status code type of the error that ended it
    std::optional<int64_t> ioe_sc;   // status code within that type
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::JobInfoHandoff> {
    // Fails when the value is not an object or a present field has the wrong form.
    static Result<quiven::JobInfoHandoff> decode(const Node& n)
    {
        QV_TRY(auto obj, ObjectReader::from(n));
        quiven::JobInfoHandoff h;
        QV_TRY(h.name, obj.optional<std::string>("name"));
        QV_TRY(h.desc, obj.optional<std::string>("desc"));
        QV_TRY(h.ioe_sct, obj.optional<int64_t>("ioe_sct"));
        QV_TRY(h.ioe_sc, obj.optional<int64_t>("ioe_sc"));
        return h;
    }
};
