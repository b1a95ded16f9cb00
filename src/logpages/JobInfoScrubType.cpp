/*
 * Gives each scrub kind two texts: a short one for the page data and an English sentence for
 * display. The short text is written and parsed through the same table, so the two directions
 * agree.
 */
#include "logpages/JobInfoScrubType.h"

namespace quiven {

namespace {

// The enumerator name is not always the text: inactive is written as "none". The count 4 has to
// grow with a new row.
constexpr RawValueTable<JobInfoScrubType, 4> kTypes{{{
    {JobInfoScrubType::inactive, "none"},
    {JobInfoScrubType::refresh, "refresh"},
    {JobInfoScrubType::restripe, "restripe"},
    {JobInfoScrubType::resilver, "resilver"},
}}};

// The application has no string table yet: every text is its English default.
std::string text(std::string_view key, std::string_view englishDefault)
{
    (void)key;
    return std::string(englishDefault);
}

}  // namespace

std::string_view rawValue(JobInfoScrubType type) { return kTypes.raw(type); }

std::optional<JobInfoScrubType> jobInfoScrubType(std::string_view rawValue) { return kTypes.parse(rawValue); }

std::string localizedDescription(JobInfoScrubType type)
{
    switch (type) {
    case JobInfoScrubType::inactive:
        return text("JOB_SCRUB_INACTIVE", "No scrub active");
    case JobInfoScrubType::refresh:
        return text("JOB_SCRUB_REFRESH", "Refreshing media to detect and fix latent errors");
    case JobInfoScrubType::restripe:
        return text("JOB_SCRUB_RESTRIPE", "Restriping data to avoid failed or missing SSDs");
    case JobInfoScrubType::resilver:
        return text("JOB_SCRUB_RESILVER", "Resilvering data onto spare or recovered SSDs");
    }
    // Only a value outside the four enumerators gets here, as each of them returns above.
    return {};
}

}  // namespace quiven
