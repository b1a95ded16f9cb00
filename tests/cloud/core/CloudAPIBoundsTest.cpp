// The bounds of the core's answers against the mock's endless, dripping and oversized answers:
// each ends in requestFailed naming the bound, and the memory of the process stays bounded.
#include "CloudAPIFixture.h"

#include <fstream>
#include <string>

using nlohmann::json;
using quiven::CloudAPI;
using quiven::CloudAPIError;
using quiven::ReplyLimits;

namespace {

// The process's resident memory (VmRSS) and its peak since the last reset (VmHWM), in bytes.
long long statusBytes(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// What the reply's buffers may take at their peak, as a multiple of the bound: a growing buffer
// and its copy, and under AddressSanitizer the freed ones it keeps in quarantine as well.
#if defined(__SANITIZE_ADDRESS__)
constexpr long long kPeakFactor = 12;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long long kPeakFactor = 12;
#else
constexpr long long kPeakFactor = 4;
#endif
#else
constexpr long long kPeakFactor = 4;
#endif

class CloudAPIBounds : public CloudAPIFixture {};

}  // namespace

TEST_F(CloudAPIBounds, EveryAnswerPastABoundEndsInAnErrorNamingIt)
{
    ReplyLimits small;
    small.replyBytes = 1 << 20;
    small.downloadBytes = 2 << 20;
    small.wholeRequest = std::chrono::milliseconds(600);
    // Waits for the next bytes for less than the whole request's bound, and far longer than the
    // dripping answer's pauses.
    const CloudAPI api(apiBase(), std::chrono::milliseconds(400), small);
    struct Row {
        std::string name;
        json answer;
        bool asDownload;
        std::string error;
    };
    const Row rows[] = {
        {"endless", {{"kind", "endless"}, {"content_type", "application/json"}}, false, "The reply is larger than 1 MiB."},
        {"announced", {{"kind", "oversized"}, {"bytes", 3 << 20}, {"content_type", "application/json"}}, false,
         "The reply is larger than 1 MiB."},
        // Never idle for as long as the wait for the next bytes, so only the bound of the whole
        // request ends it.
        {"dripping", {{"kind", "endless"}, {"ms", 20}, {"content_type", "application/json"}}, false,
         "The request took longer than 600 ms."},
        {"endless-download", {{"kind", "endless"}, {"content_type", "application/octet-stream"}}, true,
         "The download is larger than 2 MiB."},
        {"announced-download", {{"kind", "oversized"}, {"bytes", 3 << 20}, {"content_type", "application/octet-stream"}},
         true, "The download is larger than 2 MiB."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        json s = row.answer;
        s["route"] = "/bounds/" + row.name;
        inject(s);
        const Seen seen = row.asDownload ? download(api, "bounds/" + row.name) : typed(api, "bounds/" + row.name);
        EXPECT_EQ(seen.calls, 1);
        ASSERT_TRUE(seen.error);
        EXPECT_EQ(seen.error->kind(), CloudAPIError::Case::requestFailed) << seen.error->failureReason();
        EXPECT_EQ(seen.error->text(), row.error);
        EXPECT_FALSE(seen.result);
    }
}

TEST_F(CloudAPIBounds, AnEndlessReplyUnderTheDefaultBoundsKeepsMemoryBounded)
{
    const CloudAPI api(apiBase());
    inject({{"route", "/bounds/default"}, {"kind", "endless"}, {"content_type", "application/json"}});
    const long long before = statusBytes("VmRSS");
    resetPeak();
    const Seen seen = raw(api, "bounds/default");
    const long long peak = statusBytes("VmHWM");
    ASSERT_TRUE(seen.error);
    EXPECT_EQ(seen.error->text(), "The reply is larger than " + std::to_string(ReplyLimits{}.replyBytes >> 20) + " MiB.");
    // The bound and the reply's own buffers, not the endless body.
    EXPECT_LT(peak - before, kPeakFactor * ReplyLimits{}.replyBytes) << "peak " << peak << ", before " << before;
}
