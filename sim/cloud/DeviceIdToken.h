// The check of a token that a device signed for itself (sign-in, registration, enrolment): ES256
// under the factory key of a known device, subject "qcsn_" + its fguid, and an expiry in
// (now, now + 900 s], the lifetime the device gives its tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim::cloud {

class State;

struct DeviceIdToken {
    enum class Verdict { Valid, Invalid, Expired };
    Verdict verdict = Verdict::Invalid;
    std::string fguid;

    static constexpr int64_t kMaxLifetime = 900;
    static DeviceIdToken check(State& state, int64_t now, std::string_view token);
};

}  // namespace sim::cloud
