// What the device attaches to the "ns.faulty" fault of a container: which container, and the
// device's own codes and message for the fault. A fault's data is read as this record with
// decodeAs<FaultDataNSFault>(data); its integers pass exactly, all 64 bits of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "security/JSONCoders.h"

namespace quiven {

struct FaultDataNSFault {
    std::optional<uint64_t> nsid;
    std::optional<std::string> guid;
    std::optional<uint64_t> type;
    std::optional<uint64_t> dve;
    std::optional<uint64_t> fsm;
    std::optional<std::string> msg;

    bool operator==(const FaultDataNSFault&) const = default;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("nsid", s.nsid);
        v("guid", s.guid);
        v("type", s.type);
        v("dve", s.dve);
        v("fsm", s.fsm);
        v("msg", s.msg);
    }
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::FaultDataNSFault> : OptionalFieldsCoder<quiven::FaultDataNSFault> {};
