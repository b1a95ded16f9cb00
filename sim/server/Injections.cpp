#include "sim/server/Injections.h"

#include <nlohmann/json.hpp>

namespace sim {

std::optional<Injection> Injections::take(uint32_t selector, std::optional<uint8_t> opcode, const std::string& fguid)
{
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->selector && *it->selector != selector)
            continue;
        if (it->opcode && (!opcode || *it->opcode != *opcode))
            continue;
        if (!it->fguid.empty() && it->fguid != fguid)
            continue;
        Injection i = *it;
        pending_.erase(it);
        return i;
    }
    return std::nullopt;
}

nlohmann::json Injections::toJson() const
{
    auto out = nlohmann::json::array();
    for (const auto& i : pending_) {
        nlohmann::json j = {{"action", i.action == Injection::Action::Fail ? "fail"
                                       : i.action == Injection::Action::Delay ? "delay"
                                       : i.action == Injection::Action::Hang  ? "hang"
                                       : i.action == Injection::Action::Hold  ? "hold" : "reject"}};
        if (i.selector)
            j["selector"] = *i.selector;
        if (i.opcode)
            j["opcode"] = *i.opcode;
        if (!i.fguid.empty())
            j["device"] = i.fguid;
        out.push_back(j);
    }
    return out;
}

}  // namespace sim
