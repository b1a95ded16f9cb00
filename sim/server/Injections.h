// Faults a test or the control command arms for the next command of a kind: a failing status,
// a delay, a completion that never comes, or a submission that is refused.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace sim {

struct Injection {
    enum class Action { Fail, Delay, Hang, Hold, Reject } action = Action::Fail;  // Hold: until "release"
    std::optional<uint32_t> selector;  // matches the user-client selector
    std::optional<uint8_t> opcode;     // matches the admin opcode (selector 4)
    std::string fguid;                 // empty: any device
    uint16_t status = 0;
    uint32_t cdw0 = 0;
    std::chrono::milliseconds delay{0};
};

class Injections {
public:
    void add(Injection i) { pending_.push_back(std::move(i)); }
    // Takes the first injection that matches the command, if any.
    std::optional<Injection> take(uint32_t selector, std::optional<uint8_t> opcode, const std::string& fguid);
    nlohmann::json toJson() const;

private:
    std::deque<Injection> pending_;
};

}  // namespace sim
