// The firmware page ("fwinfo"): the device's identity and firmware, its storage pool and its
// security chip, each an optional nested object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "security/JSONCoders.h"

namespace quiven {

struct QvnInfo {
    std::optional<std::string> platform;  // "quiven-dorvex", "quiven-tessuk", or an unknown model
    std::optional<std::string> model;     // last "-"-separated element is the capacity text
    std::optional<std::string> fguid;
    std::optional<std::string> version;   // firmware build text
    std::optional<int64_t> slot;          // 0: recovery firmware; other: normal; absent: unknown
    std::optional<std::string> fr;        // release "major.minor.micro"
    std::optional<std::string> pm;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("platform", s.platform);
        v("model", s.model);
        v("fguid", s.fguid);
        v("version", s.version);
        v("slot", s.slot);
        v("fr", s.fr);
        v("pm", s.pm);
    }
};

struct PoolInfo {
    std::optional<int64_t> version;
    std::optional<std::string> dp_type;
    std::optional<std::string> model;
    std::optional<int64_t> ctime;       // creation time, seconds since 1970 UTC
    std::optional<std::string> cvers;
    std::optional<std::string> state;   // "PLS_ONLINE" when the pool is online
    std::optional<std::string> pguid;
    std::optional<std::string> fguid;
    std::optional<int64_t> blksize;
    std::optional<int64_t> dvmin;
    std::optional<int64_t> dvmax;
    std::optional<int64_t> dvcnt;
    std::optional<int64_t> nn;          // most containers the device can hold
    std::optional<int64_t> ro;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("version", s.version);
        v("dp_type", s.dp_type);
        v("model", s.model);
        v("ctime", s.ctime);
        v("cvers", s.cvers);
        v("state", s.state);
        v("pguid", s.pguid);
        v("fguid", s.fguid);
        v("blksize", s.blksize);
        v("dvmin", s.dvmin);
        v("dvmax", s.dvmax);
        v("dvcnt", s.dvcnt);
        v("nn", s.nn);
        v("ro", s.ro);
    }
};

// The security chip's fixed properties; only `pwd` (0: no device password) is read by us.
struct TPMInfo {
    std::optional<std::string> family;
    std::optional<int64_t> frev;
    std::optional<int64_t> fday;
    std::optional<int64_t> fyear;
    std::optional<int64_t> manufacturer;
    std::optional<std::string> part;
    std::optional<int64_t> fw1;
    std::optional<int64_t> fw2;
    std::optional<int64_t> platform;
    std::optional<int64_t> prev;
    std::optional<int64_t> pday;
    std::optional<int64_t> pyear;
    std::optional<int64_t> pwd;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("family", s.family);
        v("frev", s.frev);
        v("fday", s.fday);
        v("fyear", s.fyear);
        v("manufacturer", s.manufacturer);
        v("part", s.part);
        v("fw1", s.fw1);
        v("fw2", s.fw2);
        v("platform", s.platform);
        v("prev", s.prev);
        v("pday", s.pday);
        v("pyear", s.pyear);
        v("pwd", s.pwd);
    }
};

struct LogFWInfo {
    std::optional<QvnInfo> qvn;
    std::optional<PoolInfo> pool;
    std::optional<TPMInfo> tpm;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("qvn", s.qvn);
        v("pool", s.pool);
        v("tpm", s.tpm);
    }
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::QvnInfo> : quiven::json::OptionalFieldsCoder<quiven::QvnInfo> {};
template <>
struct quiven::json::Coder<quiven::PoolInfo> : quiven::json::OptionalFieldsCoder<quiven::PoolInfo> {};
template <>
struct quiven::json::Coder<quiven::TPMInfo> : quiven::json::OptionalFieldsCoder<quiven::TPMInfo> {};
template <>
struct quiven::json::Coder<quiven::LogFWInfo> : quiven::json::OptionalFieldsCoder<quiven::LogFWInfo> {};
