// What the stand-in received, for tests that check the requests a command sent: each request
// record that reached a device (selector, opcode, namespace, CDW10-15, data length and the
// to-device bytes). Off unless a test turns it on, so a running daemon keeps no request data.
#pragma once

#include "sim/commands/Layouts.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace sim {

struct RecordedRequest {
    uint32_t selector = 0;
    uint8_t opcode = 0;
    uint32_t nsid = 0;
    std::array<uint32_t, 6> cdw{};  // CDW10 to CDW15
    uint64_t dataLength = 0;
    std::vector<uint8_t> data;      // to-device bytes

    // The data up to its first NUL, as text (the JSON document of most requests).
    std::string text() const;
};

class RequestRecorder {
public:
    void setEnabled(bool on);
    void record(uint32_t selector, const nvme::Request& request, std::span<const uint8_t> data);
    std::vector<RecordedRequest> requests() const;
    void clear();

private:
    mutable std::mutex m_;
    bool enabled_ = false;
    std::vector<RecordedRequest> list_;
};

}  // namespace sim
