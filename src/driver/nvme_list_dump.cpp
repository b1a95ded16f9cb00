#include <cstdio>

#include "driver/dump_util.h"
#include "driver/nvme_dump.h"

using quiven::detail::load;

void nvme_nsid_list_dump(const void* list, size_t size)
{
    for (size_t o = 0; list && o + 4 <= size; o += 4) {
        uint32_t id = load<uint32_t>(list, o);
        if (id == 0)
            break;
        printf("nsid=%d\n", int(id));
    }
    fflush(stdout);
}

void nvme_cntlid_list_dump(const void* list, size_t size)
{
    for (size_t o = 0; list && o + 2 <= size; o += 2) {
        uint16_t id = load<uint16_t>(list, o);
        if (id == 0)
            break;
        printf("cntlid=%u\n", unsigned(id));
    }
    fflush(stdout);
}
