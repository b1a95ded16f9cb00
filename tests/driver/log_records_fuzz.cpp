// Feeds arbitrary device bytes to every record walker and dumper, each over a heap copy of exactly
// the input's size so that AddressSanitizer sees a read past it. The documents' two-call size
// protocol must agree with itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/nvme_dump.h"
#include "driver/nvme_log_dump.h"

namespace {

FILE* sink()
{
    static FILE* f = std::fopen("/dev/null", "w");
    return f;
}

void checkDoc(int (*builder)(const void*, size_t, char*, size_t*), const uint8_t* data, size_t size)
{
    size_t need = 0;
    if (builder(data, size, nullptr, &need) != 0)
        return;
    std::vector<char> out(need);
    size_t got = need;
    if (builder(data, size, out.data(), &got) != 0 || got != need || out[need - 1] != '\0' ||
        std::strlen(out.data()) != need - 1)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (!sink())
        return 0;
    // The dumpers that print on standard output print into nothing.
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    std::vector<uint8_t> copy(input, input + size);
    const uint8_t* data = copy.data();
    FILE* out = sink();
    nvme_error_log_dump(out, data, size);
    nvme_trace_dump(out, data, size);
    device_log_dump(out, data, size);
    pa_fault_dump(out, data, size);
    u16_rows_dump(out, data, size);
    nvme_regs_dump(data, size, out);
    nvme_smart_dump(nullptr, data, size);
    nvme_identify_ctrl_dump(nullptr, data, size, 4096);
    nvme_identify_ns_dump(nullptr, data, size);
    nvme_nsid_list_dump(data, size);
    nvme_cntlid_list_dump(data, size);
    nt_dump(data, size);
    json_write_stream(out, reinterpret_cast<const char*>(data), size);
    checkDoc(nvme_trace_to_doc, data, size);
    checkDoc(device_log_to_doc, data, size);
    return 0;
}
