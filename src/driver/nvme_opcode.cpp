#include "driver/nvme_status.h"
#include "driver/nvme_text_table.h"

namespace {

using quiven::detail::makeTextTable;
using quiven::detail::TextTable;

constexpr TextTable kIo = makeTextTable({
    {0x00, "FLUSH"}, {0x01, "WRITE"}, {0x02, "READ"}, {0x08, "WRITEZ"}, {0x09, "DSM"}, {0x80, "TRIMV"},
    {0x84, "CROP"},
});

constexpr TextTable kFabrics = makeTextTable({{0x00, "SETP"}, {0x01, "CONNECT"}, {0x04, "GETP"}});

constexpr TextTable kAdmin = makeTextTable({
    {0x00, "DELETE_SQ"}, {0x01, "CREATE_SQ"}, {0x02, "GET_LOG_PG"}, {0x04, "DELETE_CQ"}, {0x05, "CREATE_CQ"},
    {0x06, "IDENTIFY"}, {0x08, "ABORT"}, {0x09, "SETF"}, {0x0A, "GETF"}, {0x0C, "AER"}, {0x0D, "NSMGMT"},
    {0x10, "FWCM"}, {0x11, "FWDL"}, {0x15, "NSATDT"}, {0x18, "KEEPALIVE"}, {0x7F, "FABRIC"}, {0x80, "FORMAT"},
    {0x81, "SEC_SEND"}, {0x82, "SEC_RECV"}, {0xC6, "IDENTIFY_CTLR"}, {0xCA, "IDENTIFY_NS"}, {0xCC, "BLE"},
    {0xCD, "TRACE"}, {0xCE, "BENCH"}, {0xD0, "LABEL"}, {0xD1, "HANDOFF"}, {0xD2, "PROFILE"},
    {0xD4, "JOB_KILL"}, {0xD5, "JOB_EXEC"}, {0xD6, "LOG_READ"}, {0xDA, "TAG_READ"}, {0xDD, "SETF"},
    {0xDE, "GETF"}, {0xE0, "POOL"}, {0xE1, "SETX"}, {0xE2, "GETX"}, {0xE4, "PORT"}, {0xE5, "ERASE"},
    {0xE7, "AUTH"}, {0xE8, "UDEV"}, {0xEB, "SIGN"}, {0xEC, "FM_REPAIR"}, {0xED, "FM_INJECT"},
    {0xF0, "RM_ERASE"}, {0xF1, "RM_WRITE"}, {0xF2, "RM_READ"}, {0xF5, "PROJECT"},
});

constexpr uint8_t kFabricsOpcode = 0x7F;

}  // namespace

const char* nvme_opcode_name(bool io, const void* entry)
{
    if (!entry)
        return nullptr;
    const auto* sqe = static_cast<const uint8_t*>(entry);
    if (io)
        return kIo[sqe[0]];
    if (sqe[0] == kFabricsOpcode)
        return kFabrics[sqe[4]];
    return kAdmin[sqe[0]];
}
