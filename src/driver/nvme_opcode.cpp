/*
 * Turns command opcodes into the short names the logs show. Three compile-time tables are indexed
 * directly by opcode or fabrics command type; nvme_opcode_name inspects a submission entry to pick
 * one, and reaches the admin table through nvme_admin_opcode_name, which needs only the opcode.
 */
#include "driver/nvme_status.h"
#include "driver/nvme_text_table.h"
#include "platform/iokit/user_client_request.h"

namespace {

using quiven::detail::makeTextTable;
using quiven::detail::TextTable;

// Slots not listed stay null, which is how an unnamed command is reported.
constexpr TextTable kIo = makeTextTable({
    {0x00, "FLUSH"}, {0x01, "WRITE"}, {0x02, "READ"}, {0x08, "WRITEZ"}, {0x09, "DSM"}, {0x80, "TRIMV"},
    {0x84, "CROP"},
});

constexpr TextTable kFabrics = makeTextTable({{0x00, "SETP"}, {0x01, "CONNECT"}, {0x04, "GETP"}});

// The opcodes the system sends by their names in the user client's record, the others by number.
constexpr TextTable kAdmin = makeTextTable({
    {0x00, "DELETE_SQ"}, {0x01, "CREATE_SQ"}, {NVME_OP_GET_LOG_PG, "GET_LOG_PG"}, {0x04, "DELETE_CQ"},
    {0x05, "CREATE_CQ"}, {NVME_OP_IDENTIFY, "IDENTIFY"}, {0x08, "ABORT"}, {NVME_OP_SETF, "SETF"}, {0x0A, "GETF"},
    {0x0C, "AER"}, {NVME_OP_NSMGMT, "NSMGMT"}, {NVME_OP_FWCM, "FWCM"}, {NVME_OP_FWDL, "FWDL"},
    {NVME_OP_NSATDT, "NSATDT"}, {0x18, "KEEPALIVE"}, {0x7F, "FABRIC"}, {0x80, "FORMAT"},
    {NVME_OP_SEC_SEND, "SEC_SEND"}, {0x82, "SEC_RECV"}, {0xC6, "IDENTIFY_CTLR"}, {0xCA, "IDENTIFY_NS"},
    {NVME_OP_BLE, "BLE"}, {NVME_OP_TRACE, "TRACE"}, {0xCE, "BENCH"}, {NVME_OP_LABEL, "LABEL"},
    {NVME_OP_HANDOFF, "HANDOFF"}, {0xD2, "PROFILE"}, {NVME_OP_JOB_KILL, "JOB_KILL"}, {NVME_OP_JOB_EXEC, "JOB_EXEC"},
    {0xD6, "LOG_READ"}, {0xDA, "TAG_READ"}, {0xDD, "SETF"}, {0xDE, "GETF"}, {NVME_OP_POOL, "POOL"}, {0xE1, "SETX"},
    {0xE2, "GETX"}, {0xE4, "PORT"}, {NVME_OP_ERASE, "ERASE"}, {NVME_OP_AUTH, "AUTH"}, {0xE8, "UDEV"},
    {NVME_OP_SIGN, "SIGN"}, {NVME_OP_FM_REPAIR, "FM_REPAIR"}, {0xED, "FM_INJECT"}, {0xF0, "RM_ERASE"},
    {NVME_OP_RM_WRITE, "RM_WRITE"}, {NVME_OP_RM_READ, "RM_READ"}, {NVME_OP_PROJECT, "PROJECT"},
});

constexpr uint8_t kFabricsOpcode = 0x7F;

}  // namespace

// With only the opcode to go by, 0x7F gives FABRIC here. Names do not map back to opcodes: 0x0A
// and 0xDE both give GETF.
const char* nvme_admin_opcode_name(uint8_t opcode) { return kAdmin[opcode]; }

const char* nvme_opcode_name(bool io, const void* entry)
{
    if (!entry)
        return nullptr;
    const auto* sqe = static_cast<const uint8_t*>(entry);
    // The flag is tested first because one byte can name different commands: 0x01 is WRITE for I/O
    // but CREATE_SQ for admin.
    if (io)
        return kIo[sqe[0]];
    // An unlisted command type gives null; it does not fall back to FABRIC.
    if (sqe[0] == kFabricsOpcode)
        return kFabrics[sqe[4]];
    return nvme_admin_opcode_name(sqe[0]);
}
