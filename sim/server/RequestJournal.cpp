/*
 * Keeps journal entries in a queue under one mutex, with a byte total that follows each push and
 * pop; readers get copies.
 */
#include "sim/server/RequestJournal.h"

namespace sim {

void RequestJournal::record(JournalEntry r)
{
    std::lock_guard l(m_);
    bytes_ += r.data.size();
    entries_.push_back(std::move(r));
    // An entry whose data alone exceeds the budget still stays when it is the only one left, so
    // front() is not reached on an empty queue.
    while (entries_.size() > kCapacity || (bytes_ > kByteBudget && entries_.size() > 1)) {
        bytes_ -= entries_.front().data.size();
        entries_.pop_front();
    }
}

std::vector<JournalEntry> RequestJournal::all() const
{
    std::lock_guard l(m_);
    return {entries_.begin(), entries_.end()};
}

std::vector<JournalEntry> RequestJournal::admin(uint8_t opcode) const
{
    std::lock_guard l(m_);
    std::vector<JournalEntry> out;
    for (const auto& r : entries_)
        if (r.selector == 4 && r.opcode == opcode)
            out.push_back(r);
    return out;
}

void RequestJournal::clear()
{
    std::lock_guard l(m_);
    entries_.clear();
    bytes_ = 0;
}

}  // namespace sim
