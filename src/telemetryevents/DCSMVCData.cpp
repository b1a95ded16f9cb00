/*
 * Builds, reads and writes the data of a metadata event. The document itself goes through
 * VorcastPayload both ways and can fail there, while the key attributes are read leniently and
 * never fail a decode.
 */
#include "telemetryevents/DCSMVCData.h"

#include "telemetryevents/VorcastPayload.h"

namespace quiven {

DCSMVCData::DCSMVCData(JSONValue metadata, std::optional<MetadataKeyAttributes> metadataKeyAttrs)
    : DCSMVCData(VorcastEventType::GeneralMetadata, std::move(metadata), std::move(metadataKeyAttrs))
{
}

// Kept private for decode, which has to preserve the type it read; callers outside always get
// GeneralMetadata.
DCSMVCData::DCSMVCData(VorcastEventType eventType, JSONValue metadata, std::optional<MetadataKeyAttributes> attrs)
    : eventType_(eventType), metadata_(std::move(metadata)), metadataKeyAttrs_(std::move(attrs))
{
}

std::expected<DCSMVCData, VorcastEventError> DCSMVCData::decode(const json::Node& node)
{
    QV_TRY(auto object, json::ObjectReader::from(node));
    QV_TRY(auto eventType, object.required<VorcastEventType>("evt_type"));
    QV_TRY(auto metadata, VorcastPayload<JSONValue>::read(object, "metadata"));
    std::optional<MetadataKeyAttributes> attrs;
    if (auto inner = json::ObjectReader::from(node.member("metadata_key_attrs"))) {
        // An object without the flag still gives attributes, with the flag absent. So absent
        // attributes, written as {}, come back as present but empty and do not compare equal.
        if (auto flag = inner->optional<bool>("flattenable_dict"))
            attrs = MetadataKeyAttributes{*flag};
    }
    return DCSMVCData(eventType, std::move(metadata), std::move(attrs));
}

std::expected<json::Value, VorcastEncodingError> DCSMVCData::encode() const
{
    // The step that can fail; it comes first, so nothing is written for a document that cannot be
    // encoded.
    QV_TRY(auto metadata, VorcastPayload<JSONValue>::write(metadata_));
    json::ObjectWriter attrs;
    if (metadataKeyAttrs_)
        attrs.setOptional("flattenable_dict", metadataKeyAttrs_->flattenableDict);
    json::ObjectWriter writer;
    writer.set("evt_type", eventType_);
    writer.set("metadata", metadata);
    writer.set("metadata_key_attrs", attrs.take());
    return writer.take();
}

}  // namespace quiven
