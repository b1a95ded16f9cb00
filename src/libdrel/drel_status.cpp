// Texts of NVMe completion statuses, by status code type and status code.
#include <array>

#include "libdrel/drel.h"

namespace {

using Texts = std::array<const char*, 256>;

// One status code and its text; the code becomes the index in the full table.
struct Row {
    uint8_t code;
    const char* text;
};

// Spreads the rows over all 256 codes at compile time. Codes without a row stay null, which the
// lookup turns into "unknown"; if a code appeared twice, the later row would win.
template <size_t N>
constexpr Texts texts(const Row (&rows)[N])
{
    Texts t{};
    for (const Row& r : rows)
        t[r.code] = r.text;
    return t;
}

// Status code type 0. The same code means something else under another type: 0x80 is an LBA error
// here, a Connect error in type 1 and a write fault in type 2.
constexpr Row kGeneric[] = {
    {0x00, "command succeeded"},
    {0x01, "invalid opcode"},
    {0x02, "invalid field in command"},
    {0x03, "command id conflict"},
    {0x04, "data transfer error"},
    {0x05, "aborted due to power loss"},
    {0x06, "internal error"},
    {0x07, "aborted due to request"},
    {0x08, "aborted due to SQ deletion"},
    {0x0b, "invalid namespace or format"},
    {0x0c, "command sequence error"},
    {0x13, "PRP offset invalid"},
    {0x15, "operation denied"},
    {0x16, "SGL offset invalid"},
    {0x19, "keep alive timeout expired"},
    {0x1a, "keep alive timeout invalid"},
    {0x20, "namespace is write-protected"},
    {0x80, "lba out of range"},
    {0x81, "capacity exceeded"},
    {0x82, "namespace not ready"},
    {0x84, "format in progress"},
};

// Status code type 1, whose codes depend on the command that failed; those from 0x80 on are read
// here as fabrics errors.
constexpr Row kCommand[] = {
    {0x01, "invalid queue identifier"},
    {0x02, "invalid queue size"},
    {0x03, "abort limit exceeded"},
    {0x05, "async event request limit exceeded"},
    {0x06, "invalid firmware slot"},
    {0x07, "invalid firmware image"},
    {0x08, "invalid interrupt vector"},
    {0x09, "invalid log page"},
    {0x0a, "invalid format"},
    {0x0c, "invalid queue deletion"},
    {0x0d, "feature identifier not saveable"},
    {0x0e, "feature not changeable"},
    {0x0f, "feature not ns-specific"},
    {0x10, "firmware activate needs NSSR"},
    {0x15, "namespace insufficient capacity"},
    {0x16, "namespace is unavailable"},
    {0x18, "namespace already attached"},
    {0x19, "namespace is private"},
    {0x1a, "namespace already detached"},
    {0x1b, "thin provisioning not supported"},
    {0x1c, "invalid controller list"},
    {0x1f, "invalid controller identifier"},
    {0x80, "connect incompatible format"},
    {0x81, "connect controller busy"},
    {0x82, "connect invalid parameters"},
    {0x83, "connect restart discovery"},
    {0x84, "connect invalid host"},
    {0x90, "discover restart"},
    {0x91, "authentication required"},
};

// Status code type 2; nothing below 0x80 has a text.
constexpr Row kMedia[] = {
    {0x80, "write fault"},
    {0x81, "unrecovered read"},
    {0x82, "dif guard check error"},
    {0x83, "dif application tag check error"},
    {0x84, "dif reference tag check error"},
    {0x85, "compare failure"},
    {0x86, "access denied"},
    {0x87, "deallocated or unwritten block"},
};

// Status code type 7, which NVMe leaves to the vendor, so these texts hold only for devices that
// share these meanings.
constexpr Row kVendor[] = {
    {0x00, "injected error"},
    {0x01, "generic TPM error"},
    {0x02, "invalid job"},
    {0x03, "conflicting job in progress"},
    {0x04, "generic driver error"},
    {0x05, "generic application error"},
    {0x06, "missing key data"},
    {0x07, "secure enclave unavailable"},
    {0x08, "power management busy detected"},
    {0x09, "incorrect password"},
};

constexpr Texts nvme_sct_GENERIC = texts(kGeneric);
constexpr Texts nvme_sct_COMMAND = texts(kCommand);
constexpr Texts nvme_sct_MEDIA = texts(kMedia);
constexpr Texts nvme_sct_VENDOR = texts(kVendor);

// One slot per status code type; types 3 to 6 have no texts.
constexpr const Texts* nvme_sct[8] = {
    &nvme_sct_GENERIC, &nvme_sct_COMMAND, &nvme_sct_MEDIA, nullptr, nullptr, nullptr, nullptr, &nvme_sct_VENDOR,
};

}  // namespace

// For status 0x0300 the caller extracts type 1 and code 0x80 and gets "connect incompatible
// format". The result is never null and points to a constant string, so it must not be freed.
extern "C" const char* nvme_status_strerror(uint8_t sct, uint8_t sc)
{
    // A type from a completion has three bits, but a direct caller can pass up to 255, which would
    // run past the eight slots.
    const Texts* table = sct < 8 ? nvme_sct[sct] : nullptr;
    const char* text = table ? (*table)[sc] : nullptr;
    return text ? text : "unknown";
}
