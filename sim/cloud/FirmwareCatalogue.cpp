#include "sim/cloud/FirmwareCatalogue.h"

#include "sim/commands/FirmwareImage.h"

#include <algorithm>
#include <cstring>

namespace sim::cloud {

using nlohmann::json;

namespace {

bool oneOf(const std::string& text, std::span<const char* const> allowed)
{
    return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return text == a; });
}

// The runs of digits of a version text, as numbers: "2-1.10 (b4200)" is 2, 1, 10, 4200.
std::vector<uint64_t> numbers(const std::string& version)
{
    std::vector<uint64_t> out;
    bool inRun = false;
    for (char c : version) {
        if (c >= '0' && c <= '9') {
            if (!inRun)
                out.push_back(0);
            out.back() = out.back() * 10 + static_cast<uint64_t>(c - '0');
        }
        inRun = c >= '0' && c <= '9';
    }
    return out;
}

// The first three numbers of a version, dotted: "2-1.8-4200" is "2.1.8"; fewer when it has fewer.
std::string releaseTriple(const std::string& version)
{
    std::string out;
    const auto runs = numbers(version);
    for (size_t i = 0; i < runs.size() && i < 3; ++i)
        out += (i ? "." : "") + std::to_string(runs[i]);
    return out;
}

// Bytes that differ per image, so that no two images share a digest.
std::vector<uint8_t> payload(const std::string& seed, size_t size)
{
    std::vector<uint8_t> out(size);
    uint32_t h = 2166136261u;
    for (char c : seed)
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    for (auto& b : out) {
        h = h * 1103515245u + 12345u;
        b = static_cast<uint8_t>(h >> 16);
    }
    return out;
}

}  // namespace

bool FirmwareCatalogue::isImageName(const std::string& name) { return oneOf(name, kImageNames); }

bool FirmwareCatalogue::newer(const std::string& a, const std::string& b) { return numbers(a) > numbers(b); }

std::expected<CatalogueImage, std::string> FirmwareCatalogue::make(const json& spec) const
{
    if (!spec.is_object())
        return std::unexpected("a catalogue image is not a JSON object");
    const std::string name = spec.value("image_name", ""), version = spec.value("image_version", "");
    if (!isImageName(name) || version.empty())
        return std::unexpected("a catalogue image needs a known \"image_name\" and an \"image_version\"");
    const auto attrs = spec.value("build_attrs", std::vector<std::string>{"R"});
    const auto tags = spec.value("tags", std::vector<std::string>{"official"});
    const std::string stability = spec.value("stability_class", "minor");
    for (const auto& a : attrs)
        if (a.size() != 1 || !std::strchr(kBuildAttrs, a[0]))
            return std::unexpected("unknown build attribute \"" + a + "\" of " + name + " " + version);
    for (const auto& t : tags)
        if (!oneOf(t, kTags))
            return std::unexpected("unknown tag \"" + t + "\" of " + name + " " + version);
    if (!oneOf(stability, kStabilities))
        return std::unexpected("unknown stability class \"" + stability + "\" of " + name + " " + version);
    std::string attrText;
    for (const auto& a : attrs)
        attrText += a;
    // The full version, as the update check forms it from the entry; the default file name and
    // the version inside the file carry it, so that a stored image reads back as its entry.
    const std::string fullVersion = name + "-" + version + "+" + attrText;
    const std::string filename = spec.value("filename", fullVersion + ".qvfw");
    if (filename.rfind(name + "-" + version, 0) != 0)
        return std::unexpected("the file name of " + name + " " + version + " must begin with \"" + name + "-" + version + "\"");
    const std::string deviceVersion = spec.value("device_version", fullVersion);
    CatalogueImage image;
    image.file = makeFirmwareImage(spec.value("platform", name), deviceVersion, spec.value("fr", releaseTriple(version)),
                                   payload(name + version, spec.value("size", size_t(4096))));
    auto signature = key_.signBytes(image.file);
    if (!signature)
        return std::unexpected("cannot sign " + filename);
    // A tampered image: one payload byte changed after signing, so that only a client that
    // checks the signature tells it apart (the header's own digest is changed along with it).
    if (spec.value("tampered", false) && image.file.size() > sizeof(FirmwareHeader)) {
        image.file.back() ^= 0x01;
        recomputeFirmwareDigest(image.file);
    }
    image.entry = {{"signature", *signature},
                   {"image_name", name},
                   {"image_version", version},
                   {"image_build_attrs", attrs},
                   {"image_filename", filename},
                   {"stability_class", stability},
                   {"tags", tags},
                   {"available", spec.value("available", true)},
                   {"extra_metadata", spec.value("extra_metadata", json::object())}};
    return image;
}

std::expected<void, std::string> FirmwareCatalogue::load(const json& images)
{
    if (!images.is_array())
        return std::unexpected("\"images\" is not a list");
    std::vector<CatalogueImage> made;
    try {
        for (const auto& spec : images) {
            auto image = make(spec);
            if (!image)
                return std::unexpected(image.error());
            if (std::any_of(made.begin(), made.end(), [&](const CatalogueImage& m) {
                    return m.name() == image->name() && m.version() == image->version();
                }))
                return std::unexpected("the catalogue has " + image->name() + " " + image->version() + " twice");
            made.push_back(std::move(*image));
        }
    } catch (const json::exception& e) {
        return std::unexpected(std::string("a catalogue image has a value of the wrong type: ") + e.what());
    }
    images_ = std::move(made);
    return {};
}

std::vector<const CatalogueImage*> FirmwareCatalogue::versions(const std::string& name) const
{
    std::vector<const CatalogueImage*> out;
    for (const auto& i : images_)
        if (i.name() == name)
            out.push_back(&i);
    std::stable_sort(out.begin(), out.end(),
                     [](const CatalogueImage* a, const CatalogueImage* b) { return newer(a->version(), b->version()); });
    return out;
}

const CatalogueImage* FirmwareCatalogue::find(const std::string& name, const std::string& version) const
{
    // The client asks by the version and its build attributes' letters ("2-1.8-4200+RK"); the
    // bare version names the same image.
    for (const auto& i : images_) {
        if (i.name() != name)
            continue;
        std::string attrs;
        for (const auto& a : i.entry["image_build_attrs"])
            attrs += a.get<std::string>();
        if (i.version() == version || i.version() + "+" + attrs == version)
            return &i;
    }
    return nullptr;
}

json FirmwareCatalogue::view() const
{
    json out = json::array();
    for (const auto& i : images_)
        out.push_back(i.entry);
    return out;
}

}  // namespace sim::cloud
