/*
 * Answers the catalogue's HTTP requests from the images FirmwareCatalogue holds. Listing checks a
 * request in stages, headers, image name, then query values, and the first stage that fails
 * decides the reply; only then are the entries filtered. Metadata and download look up a single
 * image and share the catalogue's rule for matching versions. The service keeps no state of its
 * own beyond the reference to the catalogue.
 */
#include "sim/cloud/FirmwareService.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sim::cloud {

using nlohmann::json;

namespace {

constexpr const char* kImageDNE = "FirmwareImageDNEError";

// Which stability classes a tag publishes: released tags no nightly or weekly builds, beta no
// nightly ones, internal every one.
bool tagTakes(const std::string& tag, const std::string& stability)
{
    if (tag == "official" || tag == "support")
        return stability != "nightly" && stability != "weekly";
    if (tag == "beta")
        return stability != "nightly";
    return true;
}

std::string lower(std::string s)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// The handlers capture this, so the service must outlive the router's use of them, and the
// catalogue must outlive both.
void FirmwareService::install(Router& router)
{
    using A = Router::Access;
    const std::string image = "/firmware/v1/firmware/image/{name}";
    router.add("GET", image + "/versions", A::Bearer, [this](const Call& c) { return versions(c); });
    router.add("GET", image + "/version/{version}/metadata", A::Bearer, [this](const Call& c) {
        const CatalogueImage* i = catalogue_.find(c.param("name"), c.param("version"));
        // An image marked as not available still shows its metadata; only the download is refused.
        return i ? Reply::json(i->entry) : Reply::error(403, kImageDNE);
    });
    router.add("GET", image + "/version/{version}", A::Bearer, [this](const Call& c) { return download(c); });
    router.add("GET", "/firmware/v1/verification_keys", A::Open, [this](const Call&) {
        Reply r = Reply::json(catalogue_.verificationKeys());
        r.contentType = "application/jwk-set+json; charset=utf-8";
        return r;
    });
}

Reply FirmwareService::versions(const Call& call) const
{
    // Missing headers are gathered so that one reply names them all. The lookup uses the
    // lower-case name, the reply the spelling of kHeaders.
    json missing = json::array();
    for (const char* h : kHeaders)
        if (!call.request.header(lower(h)))
            missing.push_back({{"loc", {"header", h}}, {"msg", "field required"}, {"type", "value_error.missing"}});
    if (!missing.empty())
        return Reply::validation(missing);
    const std::string name = call.param("name");
    if (!FirmwareCatalogue::isImageName(name))
        return Reply::error(403, kImageDNE);
    auto attrs = call.request.queryValue("build_attrs");
    auto stability = call.request.queryValue("stability_class");
    auto tag = call.request.queryValue("tag");
    // Each letter is checked by itself, so order and repetition do not matter here: "KR" passes
    // like "RK".
    if (attrs && !std::all_of(attrs->begin(), attrs->end(), [](char a) { return std::strchr(FirmwareCatalogue::kBuildAttrs, a); }))
        return Reply::error(400, "FirmwareVersionUnknownBuildAttrError");
    json bad = json::array();
    // An absent parameter counts as known, since it means no filter.
    auto known = [](const std::optional<std::string>& v, std::span<const char* const> allowed) {
        return !v || std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return *v == a; });
    };
    if (!known(stability, FirmwareCatalogue::kStabilities))
        bad.push_back({{"loc", {"query", "stability_class"}}, {"msg", "value is not a valid enumeration member"}, {"type", "type_error.enum"}});
    if (!known(tag, FirmwareCatalogue::kTags))
        bad.push_back({{"loc", {"query", "tag"}}, {"msg", "value is not a valid enumeration member"}, {"type", "type_error.enum"}});
    if (!bad.empty())
        return Reply::validation(bad);
    // Only a contradictory pair is an error: tag=beta with stability_class=nightly gives 400.
    // Either one alone just filters.
    if (tag && stability && !tagTakes(*tag, *stability))
        return Reply::error(400, "TagStabilityClassMismatchError");
    json out = json::array();
    for (const CatalogueImage* i : catalogue_.versions(name)) {
        const json& e = i->entry;
        if (attrs) {
            std::string have;
            for (const auto& a : e["image_build_attrs"])
                have += a.get<std::string>();
            // Both sides are sorted so that the letters compare as a set in any order: "KR"
            // matches an image with R and K. The match is exact, so "R" does not find that image.
            std::string want = *attrs;
            std::sort(have.begin(), have.end());
            std::sort(want.begin(), want.end());
            if (have != want)
                continue;
        }
        if (stability && e["stability_class"] != *stability)
            continue;
        if (tag && std::find(e["tags"].begin(), e["tags"].end(), *tag) == e["tags"].end())
            continue;
        out.push_back(e);
    }
    // An image name without matching entries gives an empty list, not an error. The order is the
    // catalogue's, newest first.
    return Reply::json(out);
}

Reply FirmwareService::download(const Call& call) const
{
    const CatalogueImage* i = catalogue_.find(call.param("name"), call.param("version"));
    if (!i)
        return Reply::error(403, kImageDNE);
    if (!i->entry["available"].get<bool>())
        return Reply::error(403, "FirmwareDownloadUnvailableError");
    Reply r;
    r.contentType = "application/octet-stream";
    // The file is copied into the reply because the pointer leads into the catalogue's own list,
    // which a later load replaces.
    r.body.assign(i->file.begin(), i->file.end());
    r.headers.push_back({"Content-Disposition", "attachment; filename=\"" + i->entry["image_filename"].get<std::string>() + "\""});
    return r;
}

}  // namespace sim::cloud
