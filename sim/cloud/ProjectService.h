// The project service under /projects/v1: an organisation's projects, their metadata, their
// devices and the project's auth key. Kelvoras, under the same paths, are KelvoraService's.
#pragma once

#include "sim/cloud/Context.h"
#include "sim/cloud/Router.h"

#include <expected>

namespace sim::cloud {

struct Project;

class ProjectService {
public:
    explicit ProjectService(Context& ctx) : ctx_(ctx) {}
    void install(Router& router);
    // The project of the path when the caller, a user of its organisation, may use it.
    static std::expected<Project*, Reply> project(Context& ctx, const Call& call);

private:
    Reply create(const Call& call);
    Reply bundles(const Call& call);
    Reply fields(const Call& call);
    Reply changeDevices(const Call& call);

    Context& ctx_;
};

}  // namespace sim::cloud
