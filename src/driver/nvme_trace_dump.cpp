/*
 * Renders the controller's I/O trace either as a text table or as an encoded document. Both entry
 * points pass a callback to walk, which owns the bounds checks and the end-of-trace rule, so the
 * two forms cover the same records. They differ on a cut-off trace: the table keeps the rows
 * already printed, the document is not encoded at all.
 */
#include <cerrno>
#include <cstring>

#include "driver/dump_util.h"
#include "driver/log_doc.h"
#include "driver/nvme_log_dump.h"

namespace {

// Walks the records until a zero time stamp; false when the last one is cut short.
template <typename Fn>
bool walk(const void* records, size_t size, Fn fn)
{
    const auto* base = static_cast<const uint8_t*>(records);
    for (size_t o = 0; o < size; o += sizeof(nvme_trace_record)) {
        // The callback has already seen the whole records by now: with 100 bytes, two are
        // delivered and the 4 left over give false. A zero time stamp earlier on stops the walk
        // before such a tail matters.
        if (size - o < sizeof(nvme_trace_record))
            return false;
        nvme_trace_record r;
        // Copied out because the buffer need not be aligned for the record's 64-bit member.
        std::memcpy(&r, base + o, sizeof r);
        if (r.ior_hrtime == 0)
            break;
        fn(r);
    }
    return true;
}

}  // namespace

int nvme_trace_dump(FILE* out, const void* records, size_t size)
{
    fprintf(out, "%16s %1s %1s %5s %2s %29s %10s %1s %s\n", "HRTIME", "P", "Q", "CID", "NS", "CDW[0-5]", "CMD", "D",
            "ERR");
    bool whole = walk(records, size, [out](const nvme_trace_record& r) {
        // The trace packs its status differently from a completion, so the nvme_status_sc helpers
        // do not fit. For example, 0xA810 is flag 1, SCT 2, SC 0x81, shown as "1 2.81".
        uint8_t sct = nvme_trace_sct(r.ior_status), sc = nvme_trace_sc(r.ior_status);
        // The namespace is printed signed, so 0xFFFFFFFF shows as -1 and keeps the column narrow.
        fprintf(out, "%16jx %1u %1u %5u %2d %04x.%04x.%04x.%04x.%04x.%04x %10s %1x %1x.%02x %s\n",
                uintmax_t(r.ior_hrtime), r.ior_pid, r.ior_qid, r.ior_cid, int(r.ior_nsid), r.ior_cdw[0], r.ior_cdw[1],
                r.ior_cdw[2], r.ior_cdw[3], r.ior_cdw[4], r.ior_cdw[5],
                quiven::detail::opcodeName(r.ior_opc, r.ior_qid), nvme_trace_flag(r.ior_status), sct, sc,
                nvme_status_strerror(sct, sc));
    });
    if (!whole) {
        fputs("truncated err\n", stderr);
        return EBADMSG;
    }
    return 0;
}

int nvme_trace_to_doc(const void* records, size_t size, char* out, size_t* outsize)
{
    quiven::detail::LogDoc doc;
    bool whole = walk(records, size, [&doc](const nvme_trace_record& r) {
        static const char* const kCdw[6] = {"ior_cdw0", "ior_cdw1", "ior_cdw2", "ior_cdw3", "ior_cdw4", "ior_cdw5"};
        bson_off e = doc.addEntry();
        uint8_t sct = nvme_trace_sct(r.ior_status), sc = nvme_trace_sc(r.ior_status);
        doc.addInt(e, "ior_hrtime", int64_t(r.ior_hrtime));
        doc.addInt(e, "ior_pid", r.ior_pid);
        doc.addInt(e, "ior_qid", r.ior_qid);
        doc.addInt(e, "ior_cid", r.ior_cid);
        doc.addInt(e, "ior_opc", r.ior_opc);
        doc.addInt(e, "ior_nsid", r.ior_nsid);
        for (int i = 0; i < 6; ++i)
            doc.addInt(e, kCdw[i], r.ior_cdw[i]);
        doc.addText(e, "cmd", quiven::detail::opcodeName(r.ior_opc, r.ior_qid));
        doc.addText(e, "err", nvme_status_strerror(sct, sc));
    });
    if (!whole)
        return EBADMSG;
    return doc.encode(out, outsize);
}
