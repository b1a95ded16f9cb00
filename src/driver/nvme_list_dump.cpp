#include <cstdio>

#include "driver/dump_util.h"
#include "driver/nvme_dump.h"

namespace {

// Prints each id of type T until the first 0 or the last whole entry.
template <typename T, typename Print>
void dumpIds(const void* list, size_t size, Print print)
{
    for (size_t o = 0; list && o + sizeof(T) <= size; o += sizeof(T)) {
        T id = quiven::detail::load<T>(list, o);
        if (id == 0)
            break;
        print(id);
    }
    fflush(stdout);
}

}  // namespace

void nvme_nsid_list_dump(const void* list, size_t size)
{
    dumpIds<uint32_t>(list, size, [](uint32_t id) { printf("nsid=%d\n", int(id)); });
}

void nvme_cntlid_list_dump(const void* list, size_t size)
{
    dumpIds<uint16_t>(list, size, [](uint16_t id) { printf("cntlid=%u\n", unsigned(id)); });
}
