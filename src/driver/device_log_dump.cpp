/*
 * Turns a device log, a run of aligned records each made of a fixed header and a message text,
 * into a printed table or a JSON document. Both public functions hand a callback to walk, which
 * does the bounds checks and tells how a cut log broke off, so the callbacks see complete entries
 * only. They share the tables that turn codes into names. Lines printed before a cut stay in the
 * table's output, while a cut log gives no document at all.
 */
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "driver/dump_util.h"
#include "driver/log_doc.h"
#include "driver/nvme_log_dump.h"

namespace {

struct Name {
    unsigned value;
    const char* name;
};

// The first entry with a value wins (32 is "auth").
constexpr Name kFacilities[] = {
    {0, "kern"},       {8, "user"},     {16, "mail"},    {24, "daemon"},   {32, "auth"},     {40, "syslog"},
    {48, "lpr"},       {56, "news"},    {64, "uucp"},    {72, "cron"},     {80, "authpriv"}, {88, "ftp"},
    {96, "netinfo"},   {104, "remoteauth"}, {112, "install"}, {120, "ras"}, {128, "local0"}, {136, "local1"},
    {144, "local2"},   {152, "local3"}, {160, "local4"}, {168, "local5"},  {176, "local6"},  {184, "local7"},
    {192, "launchd"},  {200, "mark"},
};

constexpr Name kPriorities[] = {
    {0, "emerg"}, {1, "alert"}, {2, "crit"}, {3, "err"}, {4, "warn"}, {5, "notice"}, {6, "info"}, {7, "debug"},
    {16, "none"},
};

template <size_t N>
std::string nameOf(const Name (&table)[N], unsigned value)
{
    for (const Name& n : table)
        if (n.value == value)
            return n.name;
    // A code missing from the table is kept as decimal text: priority 17 gives "17".
    return std::to_string(value);
}

enum class Walk { Whole, CutHeader, CutMessage };

// Walks the entries until one with sequence number and length both 0; fn gets the header and the
// message text (cut at its area's end).
template <typename Fn>
Walk walk(const void* entries, size_t size, Fn fn)
{
    const auto* base = static_cast<const uint8_t*>(entries);
    size_t o = 0;
    while (o < size) {
        if (size - o < sizeof(device_log_header))
            return Walk::CutHeader;
        device_log_header h;
        // The header is copied out because an entry's address need not be aligned for the
        // structure.
        std::memcpy(&h, base + o, sizeof h);
        // Both fields must be 0 to end the log; an entry with an empty message but a sequence
        // number is still passed on.
        if (h.los_seq == 0 && h.los_len == 0)
            break;
        // The header check above keeps this subtraction from wrapping below 0.
        size_t room = size - o - sizeof h;
        if (h.los_len > room)
            return Walk::CutMessage;
        fn(h, quiven::detail::areaText(base + o + sizeof h, h.los_len));
        size_t step = sizeof h + size_t(h.los_len);
        // Each entry starts at a multiple of DEVICE_LOG_ALIGN from the base. Rounding may carry o
        // past size, which just ends the loop, so the last entry needs no padding behind it.
        o += (step + DEVICE_LOG_ALIGN - 1) / DEVICE_LOG_ALIGN * DEVICE_LOG_ALIGN;
    }
    return Walk::Whole;
}

// The message with every byte that does not start a valid UTF-8 character replaced by U+FFFD, so
// that the document stays valid JSON text whatever the device wrote.
std::string validUtf8(const std::string& text)
{
    std::string out;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        uint32_t cp = 0;
        const char* next = unicode_from_utf8(&cp, p);
        // A sequence that would run beyond the text counts as invalid. After a bad byte the scan
        // moves on by one byte only, so a valid character right behind it survives.
        if (next && next <= end) {
            out.append(p, next);
            p = next;
        } else {
            out += "\xEF\xBF\xBD";
            ++p;
        }
    }
    return out;
}

std::string localTime(uint64_t tod)
{
    // The time stamp counts microseconds; the fraction keeps four digits, cut and not rounded. For
    // 1234567 that is second 1 and 234567 / 100 = 2345, printed as ".2345".
    time_t seconds = time_t(tod / 1000000);
    struct tm tm {};
    char text[64] = "";
    if (localtime_r(&seconds, &tm))
        strftime(text, sizeof text, "%F %T", &tm);
    char frac[16];
    snprintf(frac, sizeof frac, ".%4.4llu", static_cast<unsigned long long>(tod % 1000000 / 100));
    return std::string(text) + frac;
}

}  // namespace

int device_log_dump(FILE* out, const void* entries, size_t size)
{
    fprintf(out, "%4s %24s %6s %6s %3s %5s %3s %s\n", "SEQ", "TIME", "FAC", "PRI", "CPU", "PID", "ERR", "MSG");
    Walk w = walk(entries, size, [out](const device_log_header& h, const std::string& msg) {
        fprintf(out, "%04ju %24s %6s %6s %3u %5d %3d %s\n", uintmax_t(h.los_seq), localTime(h.los_tod).c_str(),
                nameOf(kFacilities, h.los_fac).c_str(), nameOf(kPriorities, h.los_pri).c_str(), h.los_cpu, h.los_pid,
                h.los_err, msg.c_str());
    });
    if (w == Walk::Whole)
        return 0;
    fputs(w == Walk::CutHeader ? "truncated hdr\n" : "truncated msg\n", stderr);
    return EBADMSG;
}

int device_log_to_doc(const void* entries, size_t size, char* out, size_t* outsize)
{
    quiven::detail::LogDoc doc;
    Walk w = walk(entries, size, [&doc](const device_log_header& h, const std::string& msg) {
        bson_off e = doc.addEntry();
        doc.addInt(e, "los_seq", int64_t(h.los_seq));
        doc.addInt(e, "los_tod", int64_t(h.los_tod));
        doc.addText(e, "los_fac", nameOf(kFacilities, h.los_fac).c_str());
        doc.addText(e, "los_pri", nameOf(kPriorities, h.los_pri).c_str());
        doc.addInt(e, "los_err", h.los_err);
        doc.addText(e, "msg", validUtf8(msg).c_str());
    });
    // Returning before encode leaves out and outsize untouched when the log is cut.
    if (w != Walk::Whole)
        return EBADMSG;
    return doc.encode(out, outsize);
}
