// The firmware catalogue under /firmware/v1: the versions of an image name, newest first and
// filtered by build attributes, stability class and tag; one version's entry; the image file;
// and the catalogue's verification keys. Listing needs the six X-Quiven headers of the client.
#pragma once

#include "sim/cloud/FirmwareCatalogue.h"
#include "sim/cloud/Router.h"

namespace sim::cloud {

class FirmwareService {
public:
    static constexpr const char* kHeaders[] = {
        "X-Quiven-Client-Feature-Level", "X-Quiven-Version-FW",           "X-Quiven-Version-OS",
        "X-Quiven-Version-App",          "X-Quiven-HW-Info-Quiven-Model", "X-Quiven-HW-Info-Host-Model"};

    explicit FirmwareService(FirmwareCatalogue& catalogue) : catalogue_(catalogue) {}
    void install(Router& router);

private:
    Reply versions(const Call& call) const;
    Reply download(const Call& call) const;

    FirmwareCatalogue& catalogue_;
};

}  // namespace sim::cloud
