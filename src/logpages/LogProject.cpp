/*
 * Three nested coders: the page maps keys to projects, and a project sorts its members into
 * entries and two integers. Strictness differs by level: an incomplete entry is ignored, a wrongly
 * typed "id" or "flags" fails its project, and the page drops that project.
 */
#include "logpages/LogProject.h"

namespace quiven::json {

Result<KVInfo> Coder<KVInfo>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    KVInfo entry;
    QV_TRY(entry.uid, obj.required<std::string>("uid"));
    QV_TRY(entry.kv_id, obj.required<std::string>("kv_id"));
    QV_TRY(entry.passpubh, obj.required<std::string>("passpubh"));
    QV_TRY(entry.idx, obj.required<int64_t>("idx"));
    return entry;
}

Value Coder<KVInfo>::encode(const KVInfo& entry)
{
    ObjectWriter w;
    w.set("uid", entry.uid);
    w.set("kv_id", entry.kv_id);
    w.set("passpubh", entry.passpubh);
    w.set("idx", entry.idx);
    return w.take();
}

Result<ProjectInfo> Coder<ProjectInfo>::decode(const Node& n)
{
    if (!n.value.is_object())
        return std::unexpected(n.typeMismatch("an object"));
    ProjectInfo project;
    // Created before the loop, which adds to it; a project without entries therefore holds an
    // empty map, not an absent one.
    project.kvinfos.emplace();
    for (auto it = n.value.begin(); it != n.value.end(); ++it) {
        const Node member = n.member(it.key());
        // The entry test runs before the name tests, so an object with all four keys stored under
        // "flags" becomes an entry and project.flags stays absent.
        if (auto entry = decodeNode<KVInfo>(member)) {
            project.kvinfos->emplace(it.key(), std::move(*entry));
        } else if (it.key() == "id") {
            QV_TRY(project.id, decodeNode<int64_t>(member));
        } else if (it.key() == "flags") {
            QV_TRY(project.flags, decodeNode<int64_t>(member));
        }
    }
    return project;
}

Value Coder<ProjectInfo>::encode(const ProjectInfo& project)
{
    ObjectWriter w;
    w.setOptional("id", project.id);
    w.setOptional("flags", project.flags);
    w.setOptional("kvinfos", project.kvinfos);
    return w.take();
}

Result<LogProject> Coder<LogProject>::decode(const Node& n)
{
    QV_TRY(auto projects, decodeMapDroppingBad<ProjectInfo>(n));
    return LogProject{std::move(projects)};
}

Value Coder<LogProject>::encode(const LogProject& page)
{
    ObjectWriter w;
    w.setOptional("projects", page.projects);
    return w.take();
}

}  // namespace quiven::json
