// One container (NVMe namespace) of the device as the container page describes it. Every field
// is absent when the page leaves it out; the JSON keys are the field names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logpages/NSState.h"
#include "logpages/PageCoding.h"

namespace quiven {

struct NSInfo {
    std::optional<int64_t> nsid;
    std::optional<std::string> name;
    std::optional<NSState> state;
    std::optional<bool> hidden;
    std::optional<int64_t> ro;       // non-zero: write-protected
    std::optional<int64_t> align;    // bytes
    std::optional<int64_t> blksize;  // logical block size in bytes
    std::optional<int64_t> lsize;    // logical size in bytes
    std::optional<int64_t> asize;    // allocated size in bytes
    std::optional<int64_t> psize;    // physical size in bytes
    std::optional<int64_t> lbaf;     // LBA format index; also names the layout
    std::optional<int64_t> pwd;      // 0 none, 1 custom password, 2 inherited, 3 passkey
    std::optional<int64_t> wb;       // weak binding: non-zero means on
    std::optional<int64_t> aa;
    std::optional<std::string> ctime;  // date-time text, kept as the page spells it
    std::optional<std::string> mtime;
    std::optional<std::string> nguid;
    std::optional<std::string> dguid;
    std::optional<std::string> project;
    std::optional<std::vector<std::string>> attachment;  // host ids holding the container
    std::optional<std::vector<int64_t>> attached;        // controller ids it is attached through

    // All fields in order; absent equals only absent.
    bool operator==(const NSInfo&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::NSInfo> {
    // Fails when the value is not an object or a present field has the wrong kind.
    static Result<quiven::NSInfo> decode(const Node& n);
    // Only the present fields.
    static Value encode(const quiven::NSInfo& info);
};
