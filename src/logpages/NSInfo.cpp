/*
 * Translates one container between its JSON object and NSInfo. Decode and encode each spell out
 * the same 21 keys by hand, so a new field has to be added to both or it is lost in one direction.
 * Other keys are not read and do not survive a round trip.
 */
#include "logpages/NSInfo.h"

namespace quiven::json {

Result<NSInfo> Coder<NSInfo>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    NSInfo i;
    // The first field that fails ends the decoding, so a partly filled record is never returned.
    QV_TRY(i.nsid, obj.optional<int64_t>("nsid"));
    QV_TRY(i.name, obj.optional<std::string>("name"));
    QV_TRY(i.state, obj.optional<NSState>("state"));
    QV_TRY(i.hidden, obj.optional<bool>("hidden"));
    // An integer, unlike "hidden" above, so a value other than 0 or 1 is kept as sent.
    QV_TRY(i.ro, obj.optional<int64_t>("ro"));
    QV_TRY(i.align, obj.optional<int64_t>("align"));
    QV_TRY(i.blksize, obj.optional<int64_t>("blksize"));
    QV_TRY(i.lsize, obj.optional<int64_t>("lsize"));
    QV_TRY(i.asize, obj.optional<int64_t>("asize"));
    QV_TRY(i.psize, obj.optional<int64_t>("psize"));
    QV_TRY(i.lbaf, obj.optional<int64_t>("lbaf"));
    // No range check: a number outside the listed kinds is stored unchanged.
    QV_TRY(i.pwd, obj.optional<int64_t>("pwd"));
    QV_TRY(i.wb, obj.optional<int64_t>("wb"));
    QV_TRY(i.aa, obj.optional<int64_t>("aa"));
    QV_TRY(i.ctime, obj.optional<std::string>("ctime"));
    QV_TRY(i.mtime, obj.optional<std::string>("mtime"));
    QV_TRY(i.nguid, obj.optional<std::string>("nguid"));
    QV_TRY(i.dguid, obj.optional<std::string>("dguid"));
    QV_TRY(i.project, obj.optional<std::string>("project"));
    // An empty list is present and differs from an absent one when records are compared.
    QV_TRY(i.attachment, obj.optional<std::vector<std::string>>("attachment"));
    QV_TRY(i.attached, obj.optional<std::vector<int64_t>>("attached"));
    return i;
}

Value Coder<NSInfo>::encode(const NSInfo& i)
{
    ObjectWriter w;
    w.setOptional("nsid", i.nsid);
    w.setOptional("name", i.name);
    w.setOptional("state", i.state);
    w.setOptional("hidden", i.hidden);
    w.setOptional("ro", i.ro);
    w.setOptional("align", i.align);
    w.setOptional("blksize", i.blksize);
    w.setOptional("lsize", i.lsize);
    w.setOptional("asize", i.asize);
    w.setOptional("psize", i.psize);
    w.setOptional("lbaf", i.lbaf);
    w.setOptional("pwd", i.pwd);
    w.setOptional("wb", i.wb);
    w.setOptional("aa", i.aa);
    w.setOptional("ctime", i.ctime);
    w.setOptional("mtime", i.mtime);
    w.setOptional("nguid", i.nguid);
    w.setOptional("dguid", i.dguid);
    w.setOptional("project", i.project);
    w.setOptional("attachment", i.attachment);
    w.setOptional("attached", i.attached);
    return w.take();
}

}  // namespace quiven::json
