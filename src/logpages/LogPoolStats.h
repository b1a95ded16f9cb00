// The pool statistics page ("pool_stats"): the device's I/O counters. Readers compare two
// readings as a whole; a difference in any counter means the device did I/O in between.
#pragma once

#include <cstdint>
#include <optional>

#include "security/JSONCoders.h"

namespace quiven {

// Holds one optional group of counters. The accessors give out copies and there are no setters;
// the private members are filled through fields(), whose visitor receives them by reference.
class LogPoolStats {
public:
    class Pool {
    public:
        std::optional<uint64_t> reads() const { return reads_; }
        std::optional<uint64_t> readBytes() const { return readBytes_; }
        std::optional<uint64_t> writes() const { return writes_; }
        std::optional<uint64_t> writeBytes() const { return writeBytes_; }
        std::optional<uint64_t> trims() const { return trims_; }
        std::optional<uint64_t> trimBytes() const { return trimBytes_; }
        std::optional<uint64_t> zeros() const { return zeros_; }
        std::optional<uint64_t> zeroBytes() const { return zeroBytes_; }
        std::optional<uint64_t> flushes() const { return flushes_; }
        std::optional<uint64_t> start() const { return start_; }
        std::optional<uint64_t> done() const { return done_; }
        std::optional<uint64_t> defers() const { return defers_; }
        std::optional<uint64_t> errors() const { return errors_; }
        std::optional<uint64_t> retries() const { return retries_; }
        std::optional<uint64_t> misalign() const { return misalign_; }
        // The histogram-style accessors use fixed indices, so hgN() reads hg_[N] and no caller can
        // pass an index out of range.
        std::optional<uint64_t> hg0() const { return hg_[0]; }
        std::optional<uint64_t> hg1() const { return hg_[1]; }
        std::optional<uint64_t> hg2() const { return hg_[2]; }
        std::optional<uint64_t> hg3() const { return hg_[3]; }
        std::optional<uint64_t> hg4() const { return hg_[4]; }
        std::optional<uint64_t> hg5() const { return hg_[5]; }
        std::optional<uint64_t> hg6() const { return hg_[6]; }
        std::optional<uint64_t> hg7() const { return hg_[7]; }
        std::optional<uint64_t> hg8() const { return hg_[8]; }

        // Compares each counter, including the array element by element. An absent counter differs
        // from one that is present and 0.
        bool operator==(const Pool&) const = default;

        // A const Self lets the visitor read the counters, a non-const one lets it assign them. A
        // counter declared below but not listed here would still be compared by operator==, yet
        // stay absent for whatever works through this list.
        template <class Self, class Visit>
        static void fields(Self& s, Visit&& v)
        {
            v("ios_reads", s.reads_);
            v("ios_rbytes", s.readBytes_);
            v("ios_writes", s.writes_);
            v("ios_wbytes", s.writeBytes_);
            v("ios_trims", s.trims_);
            v("ios_tbytes", s.trimBytes_);
            v("ios_zeros", s.zeros_);
            v("ios_zbytes", s.zeroBytes_);
            v("ios_flushes", s.flushes_);
            v("ios_start", s.start_);
            v("ios_done", s.done_);
            v("ios_defers", s.defers_);
            v("ios_errors", s.errors_);
            v("ios_retries", s.retries_);
            v("ios_misalign", s.misalign_);
            v("ios_hg0", s.hg_[0]);
            v("ios_hg1", s.hg_[1]);
            v("ios_hg2", s.hg_[2]);
            v("ios_hg3", s.hg_[3]);
            v("ios_hg4", s.hg_[4]);
            v("ios_hg5", s.hg_[5]);
            v("ios_hg6", s.hg_[6]);
            v("ios_hg7", s.hg_[7]);
            v("ios_hg8", s.hg_[8]);
        }

    private:
        std::optional<uint64_t> reads_, readBytes_, writes_, writeBytes_, trims_, trimBytes_, zeros_,
            zeroBytes_, flushes_, start_, done_, defers_, errors_, retries_, misalign_;
        // Nine slots, indices 0 to 8. The size, the accessors and the "ios_hg" keys have to change
        // together.
        std::optional<uint64_t> hg_[9];
    };

    // Returns a copy of the whole group, so counters read from one result belong to the same
    // reading. Test it before dereferencing, as it may be empty.
    std::optional<Pool> pool() const { return pool_; }

    // Two pages without a pool are equal, but a page without one differs from a page whose pool
    // has no counters set.
    bool operator==(const LogPoolStats&) const = default;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("pool", s.pool_);
    }

private:
    std::optional<Pool> pool_;
};

}  // namespace quiven

// Pool needs its own coder because the page's single field is an optional Pool.
template <>
struct quiven::json::Coder<quiven::LogPoolStats::Pool>
    : quiven::json::OptionalFieldsCoder<quiven::LogPoolStats::Pool> {};
template <>
struct quiven::json::Coder<quiven::LogPoolStats> : quiven::json::OptionalFieldsCoder<quiven::LogPoolStats> {};
