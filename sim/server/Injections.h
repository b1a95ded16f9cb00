// Faults a test or the control command arms for the next command of a kind: a failing status,
// a delay, a completion that never comes, or a submission that is refused; failures of the
// next synchronous or scalar call, user-client opening or registry write; and refusals of the
// next DiskArbitration operation of a kind.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace sim {

struct Injection {
    // Hold: until "release"; Stall: the call named by its selector completes, the device does
    // not act on it (a reset that neither restarts nor activates).
    enum class Action { Fail, Delay, Hang, Hold, Reject, Stall } action = Action::Fail;
    // What the injection waits for: a call of the user client, the next opening of a device's
    // user client, the next registry write of `property`, or the next DiskArbitration operation
    // `daOp` (on the disk `bsd` when given).
    enum class Target { Call, Open, Property, DiskArbitration } target = Target::Call;
    std::optional<uint32_t> selector;  // matches the user-client selector
    std::optional<uint8_t> opcode;     // matches the admin opcode (selector 4)
    std::optional<uint8_t> lid;        // with opcode 2: matches the page id of a log-page read
    std::string property;              // Target::Property: the key written
    std::string fguid;                 // empty: any device
    std::string daOp;                  // Target::DiskArbitration: "claim", "unmount", ...
    std::string bsd;                   // Target::DiskArbitration: empty for any disk
    uint32_t daStatus = 0;             // Target::DiskArbitration: the dissenter's status
    uint16_t status = 0;
    // Hold only: the command fails with `status` (nothing done), its completion held as well.
    bool holdFails = false;
    uint32_t cdw0 = 0;
    std::chrono::milliseconds delay{0};
};

class Injections {
public:
    void add(Injection i) { pending_.push_back(std::move(i)); }
    // Takes the first injection that matches an asynchronous command, if any; `lid` is the page
    // id of a log-page read.
    std::optional<Injection> take(uint32_t selector, std::optional<uint8_t> opcode, const std::string& fguid,
                                  std::optional<uint8_t> lid = std::nullopt);
    // Takes the first failure armed for this synchronous or scalar selector by its number (an
    // injection that names no selector waits for an asynchronous command).
    std::optional<Injection> takeCallFailure(uint32_t selector, const std::string& fguid);
    std::optional<Injection> takeCallStall(uint32_t selector, const std::string& fguid);
    // Takes the first failure armed for opening the device's user client.
    std::optional<Injection> takeOpenFailure(const std::string& fguid);
    // Takes the first failure armed for writing this registry key of the device.
    std::optional<Injection> takePropertyFailure(const std::string& key, const std::string& fguid);
    // Takes the first refusal armed for this DiskArbitration operation ("claim", ...) on the disk.
    std::optional<Injection> takeDiskRefusal(const std::string& op, const std::string& bsd);
    nlohmann::json toJson() const;

private:
    std::optional<Injection> takeFirst(const std::string& fguid, const std::function<bool(const Injection&)>& match);
    std::deque<Injection> pending_;
};

}  // namespace sim
