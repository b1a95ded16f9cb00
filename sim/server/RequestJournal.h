// What the stand-in received: every request of the user-client's struct selectors, in order,
// with the fields a test checks and the bytes sent to the device. Bounded: the oldest entries
// go first once it holds kCapacity entries or kByteBudget bytes of data.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct JournalEntry {
    std::string hostid;
    uint32_t selector = 0;
    uint16_t cntlid = 0;
    uint8_t opcode = 0;
    uint32_t nsid = 0;
    uint32_t cdw[6] = {};  // cdw10-cdw15
    uint64_t dataLength = 0;
    std::vector<uint8_t> data;  // to-device bytes
};

class RequestJournal {
public:
    static constexpr size_t kCapacity = 4096;
    static constexpr size_t kByteBudget = 64u << 20;
    void record(JournalEntry r);
    std::vector<JournalEntry> all() const;
    // Requests of one admin opcode (selector 4).
    std::vector<JournalEntry> admin(uint8_t opcode) const;
    void clear();

private:
    mutable std::mutex m_;
    std::deque<JournalEntry> entries_;
    size_t bytes_ = 0;
};

}  // namespace sim
