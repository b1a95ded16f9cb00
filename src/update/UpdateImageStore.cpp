// The image store: downloaded images below "Update/<product folder>/<image folder>/", each beside
// the catalogue record "metadata" it was downloaded for.
#include "update/UpdateProduct.h"

#include "update/UpdateImageVerify.h"

#include "foundation/host/AppLog.h"
#include "json/Json.h"
#include "foundation/logs/AppFolders.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace quiven {

namespace fs = std::filesystem;

namespace {

// Folders the platform shows as one document; what lies inside is part of them, not an image.
bool isPackage(const fs::path& path)
{
    static const char* const kPackageExtensions[] = {".app", ".pkg", ".mpkg", ".bundle", ".framework", ".plugin", ".kext"};
    const std::string ext = path.extension().string();
    return std::any_of(std::begin(kPackageExtensions), std::end(kPackageExtensions),
                       [&](const char* e) { return ext == e; });
}

bool isHidden(const fs::path& path) { return path.filename().string().starts_with('.'); }

bool isPlainCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '+' || c == '-';
}

// Catalogue values become file names: only letters, digits and "._+-", never hidden.
bool isPlainName(std::string_view name)
{
    return !name.empty() && name.front() != '.' && std::all_of(name.begin(), name.end(), isPlainCharacter);
}

std::optional<fs::path> productFolder(const std::string& folder)
{
    auto dir = updateDirectory(UpdateProduct::folderName(folder));
    if (!dir)
        return std::nullopt;
    return fs::path(*dir);
}

// The same folder reached either way ("a/./b" and "a/b").
bool sameFolder(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

}  // namespace

const std::string& UpdateProduct::metadataFileName()
{
    static const std::string name = "metadata";
    return name;
}

std::string UpdateProduct::folderName(std::string_view identifier)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < identifier.size(); ++i) {
        const auto c = static_cast<unsigned char>(identifier[i]);
        if (isPlainCharacter(char(c)) && !(i == 0 && c == '.')) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string UpdateProduct::imageFolderName(const FirmwareAPIMetadata& entry)
{
    std::string out = entry.version + "+";
    for (auto attr : entry.buildAttrs)
        out += rawValue(attr);
    return out;
}

std::vector<fs::path> UpdateProduct::downloadedImages(const std::string& folder, FirmwareAPIImageName imageName) const
{
    const auto dir = productFolder(folder);
    if (!dir) {
        appLog().log("no app support update dir");
        return {};
    }
    const std::string prefix(rawValue(imageName));
    std::vector<fs::path> kept;
    std::error_code ec;
    fs::recursive_directory_iterator it(*dir, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        if (isHidden(path) || (it->is_directory(ec) && isPackage(path))) {
            if (it->is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        const bool regular = it->is_regular_file(ec);
        if (ec)
            break;
        if (regular && path.filename().string().starts_with(prefix))
            kept.push_back(path);
    }
    if (ec) {
        appLog().log("failed to enumerate update dir");
        return {};
    }
    if (kept.empty()) {
        appLog().log("no downloaded images named " + prefix);
        return {};
    }
    // Newest first; names that do not parse, or of other lengths, stay unordered. A stable sort
    // on a partial order keeps the listing's own order for those.
    auto newer = [](const fs::path& a, const fs::path& b) {
        const auto va = parseVersion(a.filename().string());
        const auto vb = parseVersion(b.filename().string());
        if (!va || !vb)
            return false;
        const auto c = compareVersions(*va, *vb);
        return c && *c == 1;
    };
    // Insertion order by "newer" alone: a strict weak order is not given, so no std::sort.
    std::vector<fs::path> sorted;
    for (auto& path : kept) {
        auto at = std::find_if(sorted.begin(), sorted.end(), [&](const fs::path& p) { return newer(path, p); });
        sorted.insert(at, std::move(path));
    }
    return sorted;
}

std::vector<fs::path> UpdateProduct::removeStaleImages() const
{
    const std::string& folder = productIdentifier();
    auto images = downloadedImages(folder, productName);
    if (overrideVersion)
        return images;
    const auto dir = productFolder(folder);
    std::vector<fs::path> result;
    std::set<fs::path> stale;
    for (auto& image : images) {
        if (isNewer(productName, image.filename().string())) {
            result.push_back(std::move(image));
            continue;
        }
        // An image folder holds one image; a stale file anywhere else goes alone, so that it
        // never takes newer images, or the product folder, along.
        const fs::path parent = image.parent_path();
        const bool ownFolder = dir && sameFolder(parent.parent_path(), *dir) && !sameFolder(parent, *dir);
        stale.insert(ownFolder ? parent : image);
    }
    for (const auto& path : stale)
        removeCachedImage(path);
    return result;
}

void UpdateProduct::removeCachedImage(const fs::path& url) const
{
    std::error_code ec;
    fs::remove_all(url, ec);
    if (ec)
        appLog().log("failed to remove cached update " + url.string() + ": " + ec.message());
}

void UpdateProduct::removeAllImages(const std::string& folder) const
{
    const auto dir = productFolder(folder);
    if (!dir) {
        appLog().log("no app support update dir");
        return;
    }
    std::error_code ec;
    fs::remove_all(*dir, ec);
    if (ec)
        appLog().log("failed to remove images for " + folder);
}

std::optional<FirmwareAPIMetadata> UpdateProduct::storedMetadata(const fs::path& image)
{
    std::ifstream in(image.parent_path() / metadataFileName(), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return decodeImageRecord(text.str());
}

void UpdateProduct::saveDownloadedImage(const std::optional<fs::path>& location,
                                        const std::optional<std::string>& suggestedFilename,
                                        const std::optional<LocalizedError>& downloadError, const std::string& folder,
                                        const std::string& imageFolder, const FirmwareAPIMetadata& entry,
                                        const FolderCompletion& completion)
{
    if (downloadError) {
        appLog().log("downloadImage failed: " + downloadError->localizedDescription());
        completion(folder, downloadError);
        return;
    }
    const auto dir = location && suggestedFilename ? productFolder(folder) : std::nullopt;
    if (!dir) {
        appLog().log("download failed: no URL for save");
        completion(folder, UpdateError::filesystemError());
        return;
    }
    auto failed = [&](const std::string& why) {
        appLog().log("firmware download save failed: " + why);
        completion(folder, UpdateError::filesystemError());
    };
    // Both names come from the catalogue and its reply: they must stay plain names below the
    // product folder, and the file must be named as an image of its entry.
    if (!isPlainName(imageFolder) || !isPlainName(*suggestedFilename) ||
        !suggestedFilename->starts_with(rawValue(entry.name))) {
        failed("the image or its folder is not named as a stored image may be");
        return;
    }
    const fs::path imageDir = *dir / imageFolder;
    const fs::path metadata = imageDir / metadataFileName();
    const fs::path destination = imageDir / *suggestedFilename;

    const std::string record = json::encode(entry);
    std::error_code ec;
    fs::create_directories(imageDir, ec);
    if (ec)
        return failed(ec.message());
    {
        std::ofstream out(metadata, std::ios::binary | std::ios::trunc);
        out << record;
        out.close();
        if (!out)
            return failed("cannot write " + metadata.string());
    }
    if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found)
        return failed("\"" + destination.string() + "\" already exists");
    ec.clear();
    fs::rename(*location, destination, ec);
    if (ec == std::errc::cross_device_link) {
        // Another file system: copy, then remove the download.
        ec.clear();
        fs::copy_file(*location, destination, fs::copy_options::none, ec);
        if (!ec)
            fs::remove(*location, ec);
    }
    if (ec)
        return failed(ec.message());
    appLog().log("firmware download done: file://" + fs::absolute(destination).string());
    completion(folder, std::nullopt);
}

}  // namespace quiven
