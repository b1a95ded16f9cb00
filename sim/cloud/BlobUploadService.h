// Multi-part uploads of a device's large objects (diagnostic logs): the start under
// /devices/v2/device/{fguid}/events/blob/upload hands back one signed, expiring URL per part on
// the storage listener; each part is PUT there without a token and answered with its ETag; the
// completion joins the parts when it names every part's ETag, in part order. An
// upload is dropped, completed or not, when its part URLs expire (on the service's clock).
#pragma once

#include "sim/cloud/Context.h"
#include "sim/cloud/Router.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim::cloud {

class DeviceService;

class BlobUploadService {
public:
    static constexpr int64_t kUrlLifetime = 3600;  // seconds of the clock a part URL is good for

    BlobUploadService(Context& ctx, DeviceService& devices, int64_t partSize);
    void install(Router& api, Router& storage);
    // The uploads without their content (the expired ones dropped first).
    nlohmann::json view();

private:
    struct Part {
        std::string bytes, etag;
    };
    struct Upload {
        std::string fguid, blobId, ts, contentType, correlationId;
        int64_t size = 0;
        int64_t expires = 0;  // the clock's second at which its part URLs end
        std::vector<std::optional<Part>> parts;
        bool completed = false;
    };
    Reply start(const Call& call);
    Reply putPart(const Call& call);
    Reply complete(const Call& call);
    // Drops the uploads whose part URLs have expired: an open one can no longer be completed.
    void dropExpired();
    std::string signature(const std::string& uploadId, const std::string& part, const std::string& expires) const;

    Context& ctx_;
    DeviceService& devices_;
    int64_t partSize_;
    std::string secret_;  // signs the part URLs of this run
    std::map<std::string, Upload> uploads_;  // by upload id
};

}  // namespace sim::cloud
