/*
 * Converts one published image's catalogue record to and from JSON and hashes it. The enumerations
 * and the nested extra details go through their own coders, so a text unknown to those tables
 * fails the whole record. The key names appear in both decode and encode and must stay the same in
 * each.
 */
#include "cloud/firmware/FirmwareAPIMetadata.h"

#include "cloud/firmware/HashCombine.h"

namespace quiven::json {

Result<FirmwareAPIMetadata> Coder<FirmwareAPIMetadata>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    FirmwareAPIMetadata m;
    QV_TRY(m.signature, obj.required<std::string>("signature"));
    QV_TRY(m.name, obj.required<FirmwareAPIImageName>("image_name"));
    QV_TRY(m.version, obj.required<std::string>("image_version"));
    QV_TRY(m.buildAttrs, obj.required<std::vector<FirmwareAPISuffixBuildAttr>>("image_build_attrs"));
    QV_TRY(m.filename, obj.required<std::string>("image_filename"));
    QV_TRY(m.stability, obj.required<FirmwareAPIStabilityClass>("stability_class"));
    QV_TRY(m.tags, obj.required<std::vector<FirmwareAPITag>>("tags"));
    QV_TRY(m.available, obj.required<bool>("available"));
    // The object itself is required although both fields inside it are optional: {} is enough.
    QV_TRY(m.extra, obj.required<FirmwareAPIExtraMetadata>("extra_metadata"));
    return m;
}

Value Coder<FirmwareAPIMetadata>::encode(const FirmwareAPIMetadata& m)
{
    ObjectWriter w;
    w.set("signature", m.signature);
    w.set("image_name", m.name);
    w.set("image_version", m.version);
    w.set("image_build_attrs", m.buildAttrs);
    w.set("image_filename", m.filename);
    w.set("stability_class", m.stability);
    w.set("tags", m.tags);
    w.set("available", m.available);
    w.set("extra_metadata", m.extra);
    return w.take();
}

}  // namespace quiven::json

size_t std::hash<quiven::FirmwareAPIMetadata>::operator()(const quiven::FirmwareAPIMetadata& m) const noexcept
{
    size_t seed = 0;
    quiven::hashCombine(seed, m.signature);
    quiven::hashCombine(seed, m.name);
    quiven::hashCombine(seed, m.version);
    // The length goes in before the elements so that the end of the list is part of the hash. The
    // elements follow in order, so {R, K} and {K, R} are hashed as different sequences.
    quiven::hashCombine(seed, m.buildAttrs.size());
    for (auto attr : m.buildAttrs)
        quiven::hashCombine(seed, attr);
    quiven::hashCombine(seed, m.filename);
    quiven::hashCombine(seed, m.stability);
    quiven::hashCombine(seed, m.tags.size());
    for (auto tag : m.tags)
        quiven::hashCombine(seed, tag);
    quiven::hashCombine(seed, m.available);
    quiven::hashCombine(seed, m.extra);
    return seed;
}
