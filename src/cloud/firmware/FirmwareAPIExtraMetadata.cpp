/*
 * Converts the optional image details to and from JSON and hashes them, with both fields handled
 * alike in all three.
 */
#include "cloud/firmware/FirmwareAPIExtraMetadata.h"

#include "cloud/firmware/HashCombine.h"

namespace quiven::json {

Result<FirmwareAPIExtraMetadata> Coder<FirmwareAPIExtraMetadata>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    FirmwareAPIExtraMetadata extra;
    // Either key may be missing, which leaves its field empty, so {} decodes to an empty record.
    QV_TRY(extra.releaseNotes, obj.optional<std::string>("release_notes"));
    QV_TRY(extra.estimatedInstallSecs, obj.optional<int64_t>("est_install_secs"));
    return extra;
}

Value Coder<FirmwareAPIExtraMetadata>::encode(const FirmwareAPIExtraMetadata& extra)
{
    ObjectWriter w;
    w.setOptional("release_notes", extra.releaseNotes);
    w.setOptional("est_install_secs", extra.estimatedInstallSecs);
    return w.take();
}

}  // namespace quiven::json

size_t std::hash<quiven::FirmwareAPIExtraMetadata>::operator()(const quiven::FirmwareAPIExtraMetadata& extra) const noexcept
{
    // Covers the same two fields as the defaulted ==, so equal records hash equally; a field added
    // to the struct belongs here too.
    size_t seed = 0;
    quiven::hashCombine(seed, extra.releaseNotes);
    quiven::hashCombine(seed, extra.estimatedInstallSecs);
    return seed;
}
