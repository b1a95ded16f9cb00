/*
 * Holds records in a deque with a running byte count, both changed under one mutex, and hands out
 * copies so callers read without the lock.
 */
#include "sim/server/RequestLog.h"

#include <algorithm>

namespace sim {

std::string RequestRecord::text() const
{
    // Without a zero byte, find returns data.end() and the whole data becomes the text.
    auto end = std::find(data.begin(), data.end(), uint8_t{0});
    return std::string(data.begin(), end);
}

void RequestLog::record(RequestRecord r)
{
    std::lock_guard l(m_);
    bytes_ += r.data.size();
    records_.push_back(std::move(r));
    // The newest record stays even when its data alone exceeds the budget.
    while (records_.size() > kCapacity || (bytes_ > kByteBudget && records_.size() > 1)) {
        bytes_ -= records_.front().data.size();
        records_.pop_front();
    }
}

std::vector<RequestRecord> RequestLog::all() const
{
    std::lock_guard l(m_);
    return {records_.begin(), records_.end()};
}

void RequestLog::clear()
{
    std::lock_guard l(m_);
    records_.clear();
    bytes_ = 0;
}

}  // namespace sim
