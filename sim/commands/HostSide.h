// What the driver keeps per host beside the device: the disks it published. Requests that name
// a disk (terminate, eject) or publish one (import) go through this.
#pragma once

#include <string>

namespace sim {

struct Device;
struct Namespace;

class HostSide {
public:
    virtual ~HostSide() = default;
    // The container whose whole disk has this BSD name on the requesting host, or null.
    virtual Namespace* namespaceOfDisk(const std::string& bsd) = 0;
    // The BSD name of the container's whole disk on the requesting host ("" when it has none).
    virtual std::string diskOf(const Namespace& ns) = 0;
    // Publishes the container's disk to the requesting host (again after an eject); false when
    // it was published already.
    virtual bool publish(Namespace& ns) = 0;
    // Takes the disk away from the requesting host: terminated (the registry entries go) or
    // ejected (the storage entry stays). Claims on it end.
    virtual void terminate(Namespace& ns) = 0;
    virtual void eject(Namespace& ns) = 0;
};

// The container a request names by its GUID (any spelling the GUID functions accept) among the
// device's, or by its whole disk's BSD name on the requesting host; null for neither.
Namespace* namespaceNamed(Device& device, HostSide& host, const std::string& named);

}  // namespace sim
