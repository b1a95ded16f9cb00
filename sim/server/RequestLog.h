// What the stand-in received, for tests that check what a command sent: one record per request
// of the user client's struct selectors (2-10) that passed the user client's checks and reached
// the device's side, in arrival order, with the bytes sent to the device. Kept only by a
// simulator made with recordRequests (the documents carry passwords). Bounded: the oldest
// records go first once it holds kCapacity records or kByteBudget bytes of data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct RequestRecord {
    std::string hostid;
    std::string fguid;
    uint16_t cntlid = 0;
    uint32_t selector = 0;
    uint8_t opcode = 0;
    uint32_t nsid = 0;
    std::array<uint32_t, 6> cdw{};  // command dwords 10-15
    uint64_t dataLength = 0;
    bool toDevice = false;
    bool fromDevice = false;
    std::vector<uint8_t> data;      // to-device bytes

    // The data up to its first NUL, as text (the JSON document of most requests).
    std::string text() const;
};

class RequestLog {
public:
    static constexpr size_t kCapacity = 4096;
    static constexpr size_t kByteBudget = 64u << 20;
    void record(RequestRecord r);
    // The kept records, oldest first.
    std::vector<RequestRecord> all() const;
    void clear();

private:
    mutable std::mutex m_;
    std::deque<RequestRecord> records_;
    size_t bytes_ = 0;
};

}  // namespace sim
