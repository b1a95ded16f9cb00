/*
 * Builds one table entry in a zeroed local record and copies it to the buffer in one go, so a
 * buffer that is too small never receives part of an entry.
 */
#include <algorithm>
#include <cstring>

#include "driver/nvme_log_records.h"
#include "sim/pages/pages.h"

namespace sim::pages {

namespace {

// Copies text into an area, leaving at least one NUL.
void putText(char* area, size_t size, const std::string& text)
{
    // Writes no NUL itself: the terminator is the zero already in the area, and size must be at
    // least 1 or size - 1 wraps.
    std::memcpy(area, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

size_t fillContainerEntry(std::span<uint8_t> out, const ContainerValues& v)
{
    std::memset(out.data(), 0, out.size());
    if (out.size() < sizeof(nt_entry))
        return 0;
    nt_entry nt{};
    nt.nt_version = v.version;
    nt.nt_lbaf = v.lbaf;
    nt.nt_pwd = v.passwordState;
    nt.nt_flags = v.flags;
    nt.nt_nsid = v.nsid;
    nt.nt_lsize = v.sizeBytes;
    nt.nt_ctime = v.created;
    nt.nt_mtime = v.modified;
    std::memcpy(nt.nt_nguid, v.nguid, 16);
    std::memcpy(nt.nt_dguid, v.dguid, 16);
    std::memcpy(nt.nt_project, v.project, 16);
    // Hosts past the eighth are dropped, and unused ports stay zero.
    for (size_t i = 0; i < v.hosts.size() && i < 8; ++i) {
        std::memcpy(nt.nt_port[i].ntp_host, v.hosts[i].guid, 16);
        putText(nt.nt_port[i].ntp_path, sizeof nt.nt_port[i].ntp_path, v.hosts[i].path);
    }
    nt.nt_key.nk_bver = v.keyVersion;
    nt.nt_key.nk_tver = v.keyVersion;
    putText(nt.nt_name, sizeof nt.nt_name, v.name);
    std::memcpy(out.data(), &nt, sizeof nt);
    return sizeof nt;
}

}  // namespace sim::pages
