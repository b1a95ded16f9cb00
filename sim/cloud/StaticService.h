// Files the service serves without a token: the cover picture of each project ("cover_art_uri"),
// an SVG drawn from the project id so that each project looks different; beside it the same
// project's PNG form (<id>.png, 128 × 128) and an oversized one (<id>-large.png, 5000 × 5000).
#pragma once

#include "sim/cloud/Context.h"
#include "sim/cloud/Router.h"

namespace sim::cloud {

class StaticService {
public:
    explicit StaticService(Context& ctx) : ctx_(ctx) {}
    void install(Router& router);

private:
    Context& ctx_;
};

}  // namespace sim::cloud
