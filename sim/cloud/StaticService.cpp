#include "sim/cloud/StaticService.h"

#include "sim/cloud/State.h"

#include <fmt/format.h>

#include <functional>

namespace sim::cloud {

void StaticService::install(Router& router)
{
    router.add("GET", "/static/cover/{file}", Router::Access::Open, [this](const Call& c) {
        const std::string& file = c.param("file");
        const std::string suffix = ".svg";
        if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0 ||
            !ctx_.state.project(file.substr(0, file.size() - suffix.size())))
            return Reply::detail(404, "Not Found");
        unsigned hue = static_cast<unsigned>(std::hash<std::string>{}(file) % 360);
        Reply r;
        r.contentType = "image/svg+xml";
        r.body = fmt::format(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 128 128\">"
            "<rect width=\"128\" height=\"128\" fill=\"hsl({},55%,45%)\"/>"
            "<circle cx=\"64\" cy=\"64\" r=\"36\" fill=\"hsl({},70%,75%)\"/></svg>",
            hue, (hue + 180) % 360);
        return r;
    });
}

}  // namespace sim::cloud
