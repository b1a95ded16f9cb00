/*
 * Copies request fields and data into a list that grows until clear(), with the on/off switch and
 * the list under one mutex.
 */
#include "sim/server/RequestRecorder.h"

#include <algorithm>

namespace sim {

std::string RecordedRequest::text() const
{
    auto end = std::find(data.begin(), data.end(), uint8_t{0});
    return std::string(data.begin(), end);
}

void RequestRecorder::setEnabled(bool on)
{
    std::lock_guard l(m_);
    // Turning recording off keeps what is already listed.
    enabled_ = on;
}

void RequestRecorder::record(uint32_t selector, const nvme::Request& request, std::span<const uint8_t> data)
{
    std::lock_guard l(m_);
    // Tested under the lock, so nothing is added after setEnabled(false) has returned.
    if (!enabled_)
        return;
    const nvme::Sqe& e = request.sqe;
    list_.push_back({selector, e.opcode, e.nsid, {e.cdw10, e.cdw11, e.cdw12, e.cdw13, e.cdw14, e.cdw15},
                     request.dataLength, std::vector<uint8_t>(data.begin(), data.end())});
}

std::vector<RecordedRequest> RequestRecorder::requests() const
{
    std::lock_guard l(m_);
    return list_;
}

void RequestRecorder::clear()
{
    std::lock_guard l(m_);
    list_.clear();
}

}  // namespace sim
