// One port of the controller-port ("ctlr_port_info") or host-port ("host_port_info") page: the
// host attached to it and its link, or the SSD in the slot with its SMART counters as the device
// reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "faults/FaultCheckable.h"
#include "security/JSONCoders.h"

namespace quiven {

struct PortInfo {
    std::optional<int64_t> cntlid;
    std::optional<std::string> name;
    std::optional<std::string> path;
    std::optional<int64_t> slot;
    std::optional<bool> loop;
    std::optional<bool> aer;
    std::optional<std::string> state;    // "PS_QRUN" while the host connection is up
    std::optional<int64_t> qrun;
    std::optional<std::string> hostid;
    std::optional<std::string> hostname;
    std::optional<std::string> hostdrv;  // begins with a CtlrPortDriverPrefix raw value
    std::optional<std::string> hostosv;
    std::optional<std::string> tbt;
    std::optional<std::string> link;     // "TBT3 + PCIeGen3 x4" when fully trained
    std::optional<std::string> pn;
    std::optional<std::string> sn;
    std::optional<int64_t> sm_crit;
    std::optional<int64_t> sm_spare;
    std::optional<int64_t> sm_spthresh;
    std::optional<int64_t> sm_used;
    std::optional<int64_t> sm_reads;
    std::optional<int64_t> sm_rbytes;
    std::optional<int64_t> sm_writes;
    std::optional<int64_t> sm_wbytes;
    std::optional<int64_t> sm_mbytes;
    std::optional<int64_t> sm_pc;
    std::optional<int64_t> sm_poh;
    std::optional<int64_t> sm_us;
    std::optional<int64_t> sm_mdie;
    std::optional<int64_t> sm_wctt;
    std::optional<int64_t> sm_cctt;

    // The link a running port should have trained to.
    static constexpr std::string_view kFullLink = "TBT3 + PCIeGen3 x4";

    // The port-training check, built once on first use.
    static const std::vector<FaultCheck<PortInfo>>& checks();
    // A running port with a slot whose link is not the full link: a visible, medium
    // "host.port_training" fault whose data is the slot. No fault otherwise.
    static std::optional<FaultInfo> portTrainingCheck(const PortInfo& port);

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("cntlid", s.cntlid);
        v("name", s.name);
        v("path", s.path);
        v("slot", s.slot);
        v("loop", s.loop);
        v("aer", s.aer);
        v("state", s.state);
        v("qrun", s.qrun);
        v("hostid", s.hostid);
        v("hostname", s.hostname);
        v("hostdrv", s.hostdrv);
        v("hostosv", s.hostosv);
        v("tbt", s.tbt);
        v("link", s.link);
        v("pn", s.pn);
        v("sn", s.sn);
        v("sm_crit", s.sm_crit);
        v("sm_spare", s.sm_spare);
        v("sm_spthresh", s.sm_spthresh);
        v("sm_used", s.sm_used);
        v("sm_reads", s.sm_reads);
        v("sm_rbytes", s.sm_rbytes);
        v("sm_writes", s.sm_writes);
        v("sm_wbytes", s.sm_wbytes);
        v("sm_mbytes", s.sm_mbytes);
        v("sm_pc", s.sm_pc);
        v("sm_poh", s.sm_poh);
        v("sm_us", s.sm_us);
        v("sm_mdie", s.sm_mdie);
        v("sm_wctt", s.sm_wctt);
        v("sm_cctt", s.sm_cctt);
    }
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::PortInfo> : quiven::json::OptionalFieldsCoder<quiven::PortInfo> {};
