#include "sim/server/RequestLog.h"

namespace sim {

void RequestLog::record(RequestRecord r)
{
    std::lock_guard l(m_);
    records_.push_back(std::move(r));
    while (records_.size() > kLimit)
        records_.pop_front();
}

std::vector<RequestRecord> RequestLog::of(const std::string& fguid, uint16_t cntlid) const
{
    std::lock_guard l(m_);
    std::vector<RequestRecord> out;
    for (const auto& r : records_)
        if (r.fguid == fguid && r.cntlid == cntlid)
            out.push_back(r);
    return out;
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
}

}  // namespace sim
