// What reached each controller: one record per user-client request that named a controller
// (selector, opcode, namespace id, command dwords 10-15, data length and direction), kept in
// arrival order so that tests check what the library sent on the device's side. Data bytes are
// not kept. Bounded: the oldest records go first.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct RequestRecord {
    std::string fguid;
    uint16_t cntlid = 0;
    uint32_t selector = 0;
    uint8_t opcode = 0;
    uint32_t nsid = 0;
    std::array<uint32_t, 6> cdw{};  // command dwords 10-15
    uint64_t dataLength = 0;
    bool toDevice = false;
    bool fromDevice = false;
};

class RequestLog {
public:
    static constexpr size_t kLimit = 4096;
    void record(RequestRecord r);
    // The requests that reached the device's controller, oldest first.
    std::vector<RequestRecord> of(const std::string& fguid, uint16_t cntlid) const;
    std::vector<RequestRecord> all() const;
    void clear();

private:
    mutable std::mutex m_;
    std::deque<RequestRecord> records_;
};

}  // namespace sim
