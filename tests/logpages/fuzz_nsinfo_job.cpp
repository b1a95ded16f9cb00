// Any bytes read as a container page or a job page either fail cleanly or give records that
// hold together: a container writes and reads back to itself, and a job's details read as each
// detail record without harm.
#include "logpages/JobInfoHandoff.h"
#include "logpages/JobInfoScrub.h"
#include "logpages/JobInfoUpdate.h"
#include "logpages/LogJob.h"
#include "logpages/LogNSInfo.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace json = quiven::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = json::parse(text);
    if (!parsed)
        return 0;
    const json::Value& value = *parsed;

    if (auto page = json::decodeValue<quiven::LogNSInfo>(value)) {
        for (const auto& [guid, info] : page->nsinfos) {
            auto again = json::decode<quiven::NSInfo>(json::encode(info));
            if (!again || !(*again == info))
                std::abort();
        }
        (void)json::encode(*page);
    } else if (value.is_object()) {
        std::abort();  // only a top level that is not an object fails the page
    }

    if (auto page = json::decodeValue<quiven::LogJob>(value)) {
        for (const auto& [key, job] : page->jobs) {
            (void)page->jobsNamed(job.name.value_or(quiven::JobName::update));
            if (!job.info)
                continue;
            if (auto scrub = quiven::decodeAs<quiven::JobInfoScrub>(*job.info))
                (void)scrub->fractionDone();
            (void)quiven::decodeAs<quiven::JobInfoHandoff>(*job.info);
            (void)quiven::decodeAs<quiven::JobInfoUpdate>(*job.info);
        }
    } else if (value.is_object()) {
        std::abort();
    }

    // The same bytes as one job's details.
    (void)json::decodeValue<quiven::JobInfoScrub>(value);
    return 0;
}
