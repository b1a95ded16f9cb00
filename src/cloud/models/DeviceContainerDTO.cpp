/*
 * Converts one container record between JSON and its struct. Ten of the eleven keys are required,
 * and the first one that cannot be read ends decoding. The numbers are taken as signed 64-bit
 * values without range checks or comparisons between the three sizes, so code that uses them must
 * do its own checking.
 */
#include "cloud/models/DeviceContainerDTO.h"

namespace quiven::json {

Result<DeviceContainerDTO> Coder<DeviceContainerDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    DeviceContainerDTO container;
    QV_TRY(container.fguid, obj.required<std::string>("fguid"));
    QV_TRY(container.cloudGuid, obj.required<std::string>("cloud_guid"));
    QV_TRY(container.localGuid, obj.required<std::string>("local_guid"));
    QV_TRY(container.nsid, obj.required<int64_t>("nsid"));
    QV_TRY(container.lbaFormat, obj.required<int64_t>("lba_format"));
    QV_TRY(container.protectionType, obj.required<int64_t>("protection_type"));
    QV_TRY(container.physicalSize, obj.required<int64_t>("physical_size"));
    QV_TRY(container.logicalSize, obj.required<int64_t>("logical_size"));
    QV_TRY(container.allocatedSize, obj.required<int64_t>("allocated_size"));
    // The only member that may be missing. A container without a name is told apart from one whose
    // name is the empty text.
    QV_TRY(container.name, obj.optional<std::string>("name"));
    QV_TRY(container.hidden, obj.required<bool>("hidden"));
    return container;
}

Value Coder<DeviceContainerDTO>::encode(const DeviceContainerDTO& container)
{
    ObjectWriter w;
    w.set("fguid", container.fguid);
    w.set("cloud_guid", container.cloudGuid);
    w.set("local_guid", container.localGuid);
    w.set("nsid", container.nsid);
    w.set("lba_format", container.lbaFormat);
    w.set("protection_type", container.protectionType);
    w.set("physical_size", container.physicalSize);
    w.set("logical_size", container.logicalSize);
    w.set("allocated_size", container.allocatedSize);
    w.setOptional("name", container.name);
    w.set("hidden", container.hidden);
    return w.take();
}

}  // namespace quiven::json
