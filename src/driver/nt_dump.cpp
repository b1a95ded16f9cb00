/*
 * Prints one container table entry as name=value lines on standard output, working from a local
 * copy once the size check has passed. GUID fields go through printGuid, which reorders their
 * bytes first, while fixed-size text areas go through areaText with their full length.
 */
#include <cerrno>
#include <cstring>

#include "driver/dump_util.h"
#include "driver/guid.h"
#include "driver/nvme_log_dump.h"

using quiven::detail::areaText;

namespace {

void printGuid(const char* key, const uint8_t* device)
{
    uint8_t bytes[16];
    char text[GUID_TEXT_SIZE];
    guid_swap(device, bytes);
    guid_unparse(bytes, text, sizeof text);
    printf("%s=\"%s\"\n", key, text);
}

}  // namespace

int nt_dump(const void* entry, size_t size)
{
    if (!entry || size < sizeof(nt_entry)) {
        fputs("truncated nt entry\n", stderr);
        return EBADMSG;
    }
    nt_entry nt;
    // Copying lets the entry sit at any alignment in the caller's buffer.
    std::memcpy(&nt, entry, sizeof nt);
    printf("nt_version=%u\n", nt.nt_version);
    printf("nt_lbaf=%u\n", nt.nt_lbaf);
    printf("nt_pwd=%u\n", nt.nt_pwd);
    printf("nt_flags=0x%x\n", nt.nt_flags);
    printf("nt_nsid=%u\n", nt.nt_nsid);
    printf("nt_lsize=%ju\n", uintmax_t(nt.nt_lsize));
    printf("nt_ctime=%ju\n", uintmax_t(nt.nt_ctime));
    printf("nt_mtime=%ju\n", uintmax_t(nt.nt_mtime));
    printGuid("nt_nguid", nt.nt_nguid);
    printGuid("nt_dguid", nt.nt_dguid);
    char uuid[UUID_TEXT_SIZE];
    // Unlike the GUIDs, the project UUID is formatted in its stored byte order, without guid_swap.
    uuid_unparse(nt.nt_project, uuid, sizeof uuid);
    printf("nt_project=\"%s\"\n", uuid);
    // All eight port slots are printed, including ones that hold only zeros.
    for (int i = 0; i < 8; ++i) {
        char key[32];
        snprintf(key, sizeof key, "nt_port[%d].ntp_host", i);
        printGuid(key, nt.nt_port[i].ntp_host);
        printf("nt_port[%d].ntp_path=\"%s\"\n", i, areaText(nt.nt_port[i].ntp_path, sizeof nt.nt_port[i].ntp_path).c_str());
    }
    printf("nt_key.nk_bver=%u\n", nt.nt_key.nk_bver);
    printf("nt_key.nk_tver=%u\n", nt.nt_key.nk_tver);
    // Digests and blob get a fixed marker; their contents are never printed.
    puts("nt_key.nk_digests=[...]");
    puts("nt_key.nk_blob=[...]");
    printf("nt_name=\"%s\"\n", areaText(nt.nt_name, sizeof nt.nt_name).c_str());
    fflush(stdout);
    return 0;
}
