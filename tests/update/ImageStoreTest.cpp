// The image store on an Application Support folder of the test's own: listing newest first,
// pruning what is no longer newer, saving a download beside its catalogue record, and the names
// from the catalogue that must stay plain names inside the store.
#include "support/LogCapture.h"
#include "support/TemporaryDefaults.h"
#include "support/TemporaryFolder.h"
#include "update/UpdateProduct.h"

#include "foundation/logs/AppFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using quiven::FirmwareAPIImageName;
using quiven::FirmwareAPIMetadata;
using quiven::LocalizedError;
using quiven::UpdateError;
using quiven::UpdateProduct;

// Holds only characters that folderName leaves alone, so the tests can pass it straight to
// updateDirectory; a serial such as C02/X has to be escaped first.
constexpr const char* kGuid = "5A10C3E2D4B60002-00A0B1-0000DE0002";

fs::path makeTemporary(const std::string& under, const char* prefix)
{
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string; afterwards it holds the real path.
    std::string tmpl = (fs::path(under) / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data()))
        return {};
    quiven::test::MadeFolders::add(tmpl);
    return tmpl;
}

void write(const fs::path& path, const std::string& text = "image")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened reads as an empty string, so a missing image fails a comparison
// instead of throwing.
std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names(const std::vector<fs::path>& paths)
{
    std::vector<std::string> out;
    for (const auto& p : paths)
        out.push_back(p.filename().string());
    return out;
}

FirmwareAPIMetadata entry(const std::string& version)
{
    FirmwareAPIMetadata e;
    e.signature = "sig";
    e.name = FirmwareAPIImageName::tessuk;
    e.version = version;
    e.buildAttrs = {quiven::FirmwareAPISuffixBuildAttr::releaseBuild};
    // The version has no build suffix but the file name does: 1.5.0-18000 gives
    // quiven-tessuk-1.5.0-18000+R.qvfw. The +R written here has to agree with the releaseBuild
    // attribute above.
    e.filename = "quiven-tessuk-" + version + "+R.qvfw";
    e.tags = {quiven::FirmwareAPITag::official};
    e.available = true;
    e.extra.releaseNotes = "Notes";
    return e;
}

struct Saved {
    std::string folder;
    std::optional<LocalizedError> error;
};

class ImageStore : public LogCapture {
protected:
    static void SetUpTestSuite()
    {
        static const fs::path support = makeTemporary(fs::temp_directory_path().string(), "qv-update-store");
        setenv("QUIVEN_APP_SUPPORT_DIR", support.c_str(), 1);
        quiven::test::useTemporaryDefaults("qv-update-store");
    }
    void SetUp() override
    {
        LogCapture::SetUp();
        folder = fs::path(*quiven::updateDirectory(kGuid));
        // Takes away the folder itself and not just its content, so a test can see whether the
        // code under test makes it again.
        fs::remove_all(folder);
    }
    // The running version is 1.4.2 with build 17000. Its first separator is a dash, yet it
    // compares segment by segment with names written like 1.4.3-1.
    UpdateProduct tessuk(const std::string& version = "quiven-tessuk-1-4.2-17000+R")
    {
        auto p = UpdateProduct::make(FirmwareAPIImageName::tessuk, version, kGuid, std::nullopt, nullptr);
        EXPECT_TRUE(p);
        return *p;
    }
    bool logged(const std::string& line) const
    {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // Turns the completion into a return value. The lambda writes to locals by reference, which
    // works because saveDownloadedImage runs it before returning; the count fails a save that
    // completes late, twice or not at all.
    Saved save(const std::optional<fs::path>& location, const std::optional<std::string>& name,
               const std::string& imageFolder, const FirmwareAPIMetadata& e,
               std::optional<LocalizedError> downloadError = std::nullopt, const std::string& product = kGuid)
    {
        Saved out;
        int calls = 0;
        UpdateProduct::saveDownloadedImage(location, name, downloadError, product, imageFolder, e,
                                           [&](std::string f, std::optional<LocalizedError> error) {
                                               ++calls;
                                               out = {std::move(f), std::move(error)};
                                           });
        EXPECT_EQ(calls, 1);
        return out;
    }
    fs::path download(const std::string& text = "bytes")
    {
        const fs::path p = makeTemporary(fs::temp_directory_path().string(), "qv-update-download") / "file";
        write(p, text);
        return p;
    }
    fs::path folder;
};

// Version segments compare as numbers, so 1.10.0 comes before 1.4.2; as text it would be the other
// way round. Left out are the record, the other product's image, a hidden file, an image in a
// hidden folder and one inside a folder with a package extension.
TEST_F(ImageStore, ListsTheProductsImagesNewestFirstAndNothingElse)
{
    write(folder / "1.4.2+R" / "quiven-tessuk-1.4.2+R.fw");
    write(folder / "1.10.0+R" / "quiven-tessuk-1.10.0+R.fw");
    write(folder / "1.4.2+R" / "metadata");
    write(folder / "2.0.0+R" / "quiven-dorvex-2.0.0+R.fw");
    write(folder / "3.0.0+R" / ".quiven-tessuk-3.0.0+R.fw");
    write(folder / ".hidden" / "quiven-tessuk-4.0.0+R.fw");
    write(folder / "5.0.0+R" / "Installer.pkg" / "quiven-tessuk-5.0.0+R.fw");
    const auto product = tessuk();
    EXPECT_EQ(names(product.downloadedImages(kGuid, FirmwareAPIImageName::tessuk)),
              (std::vector<std::string>{"quiven-tessuk-1.10.0+R.fw", "quiven-tessuk-1.4.2+R.fw"}));
    // The name argument selects the images, not the product that is asked: the tessuk product
    // lists the dorvex image.
    EXPECT_EQ(names(product.downloadedImages(kGuid, FirmwareAPIImageName::dorvex)),
              std::vector<std::string>{"quiven-dorvex-2.0.0+R.fw"});
}

TEST_F(ImageStore, AnEmptyProductFolderListsNothingAndStays)
{
    EXPECT_TRUE(tessuk().downloadedImages(kGuid, FirmwareAPIImageName::tessuk).empty());
    EXPECT_TRUE(logged("no downloaded images named quiven-tessuk"));
    // SetUp removed this folder, so finding it here shows that asking for the list brings it back,
    // empty.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
}

// 1.4.2-17000 is running. 1.4.3-1 stays although its build 1 is below 17000, because an earlier
// segment decides. 1.4.1-1 is older, and its folder goes with its record. "latest" holds no
// version and 1.5 has two segments against four, so neither can be shown to be newer and both go.
TEST_F(ImageStore, PruningKeepsWhatIsNewerAndDeletesTheRestsFolders)
{
    write(folder / "1.4.1-1+R" / "quiven-tessuk-1.4.1-1+R.fw");
    write(folder / "1.4.1-1+R" / "metadata");
    write(folder / "1.4.3-1+R" / "quiven-tessuk-1.4.3-1+R.fw");
    write(folder / "1.10.0-2+R" / "quiven-tessuk-1.10.0-2+R.fw");
    write(folder / "latest" / "quiven-tessuk-latest.fw");
    write(folder / "short" / "quiven-tessuk-1.5+R.fw");
    // A stale file right in the product folder, and one deeper down, go alone.
    write(folder / "quiven-tessuk-0.1.0-1+R.fw");
    // This image shares its folder with 9.0.0-1, which has to stay, so a stale image this deep may
    // not take its folder with it.
    write(folder / "a" / "b" / "quiven-tessuk-0.2.0-1+R.fw");
    write(folder / "a" / "b" / "quiven-tessuk-9.0.0-1+R.fw");

    auto product = tessuk();
    EXPECT_EQ(names(product.removeStaleImages()),
              (std::vector<std::string>{"quiven-tessuk-9.0.0-1+R.fw", "quiven-tessuk-1.10.0-2+R.fw",
                                        "quiven-tessuk-1.4.3-1+R.fw"}));
    EXPECT_FALSE(fs::exists(folder / "1.4.1-1+R"));
    EXPECT_FALSE(fs::exists(folder / "latest"));
    EXPECT_FALSE(fs::exists(folder / "short"));
    EXPECT_FALSE(fs::exists(folder / "quiven-tessuk-0.1.0-1+R.fw"));
    EXPECT_FALSE(fs::exists(folder / "a" / "b" / "quiven-tessuk-0.2.0-1+R.fw"));
    EXPECT_TRUE(fs::exists(folder / "a" / "b" / "quiven-tessuk-9.0.0-1+R.fw"));
    EXPECT_TRUE(fs::exists(folder / "1.4.3-1+R" / "quiven-tessuk-1.4.3-1+R.fw"));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(logged("version compare failed: Versions must have the same number of segments."));
}

TEST_F(ImageStore, OverridePrunesNothing)
{
    write(folder / "1.0.0-1+R" / "quiven-tessuk-1.0.0-1+R.fw");
    write(folder / "latest" / "quiven-tessuk-latest.fw");
    auto product = tessuk();
    // With this set the comparison no longer decides: the older image and the one without a
    // version both survive and are returned.
    product.overrideVersion = true;
    EXPECT_EQ(product.removeStaleImages().size(), 2u);
    EXPECT_TRUE(fs::exists(folder / "1.0.0-1+R" / "quiven-tessuk-1.0.0-1+R.fw"));
    EXPECT_TRUE(fs::exists(folder / "latest" / "quiven-tessuk-latest.fw"));
}

TEST_F(ImageStore, ASavedImageLiesBesideItsRecord)
{
    const auto e = entry("1.5.0-18000");
    const fs::path file = download("firmware bytes");
    const auto saved = save(file, e.filename, UpdateProduct::imageFolderName(e), e);
    EXPECT_EQ(saved.folder, kGuid);
    EXPECT_FALSE(saved.error);
    const fs::path image = folder / "1.5.0-18000+R" / "quiven-tessuk-1.5.0-18000+R.qvfw";
    EXPECT_EQ(read(image), "firmware bytes");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(UpdateProduct::storedMetadata(image), e);
    EXPECT_TRUE(logged("firmware download done: file://" + image.string()));
    // It reads back as its catalogue version, and the check finds it stored under its entry.
    EXPECT_EQ(UpdateProduct::parseVersion(image.filename().string()), UpdateProduct::parseVersion(quiven::fullVersion(e)));
    EXPECT_TRUE(image.filename().string().starts_with(quiven::fullVersion(e)));

    // Saving it again: the record is rewritten, the existing image is not replaced.
    auto changed = e;
    changed.signature = "other";
    // The error comes from the image that is already there. The record carries the new signature
    // afterwards, so a failed save can still change the record without touching the image.
    const auto again = save(download("new bytes"), e.filename, UpdateProduct::imageFolderName(e), changed);
    ASSERT_TRUE(again.error);
    EXPECT_TRUE(again.error->is(UpdateError::filesystemError()));
    EXPECT_EQ(read(image), "firmware bytes");
    EXPECT_EQ(UpdateProduct::storedMetadata(image)->signature, "other");
}

TEST_F(ImageStore, ADownloadErrorIsPassedOnAndNothingWritten)
{
    const auto e = entry("1.5.0-18000");
    // An error from the download comes without a location or a name. It has to come back
    // unchanged, and not even the version folder may be made.
    const auto saved = save(std::nullopt, std::nullopt, UpdateProduct::imageFolderName(e), e,
                            UpdateError::downloadError("gone"));
    ASSERT_TRUE(saved.error);
    EXPECT_TRUE(saved.error->is(UpdateError::downloadError("gone")));
    EXPECT_TRUE(logged("downloadImage failed: There was a problem downloading the software: gone"));
    EXPECT_FALSE(fs::exists(folder / "1.5.0-18000+R"));

    // No error and no location either is a case of its own, reported as a file system error with
    // its own log line.
    const auto missing = save(std::nullopt, e.filename, UpdateProduct::imageFolderName(e), e);
    ASSERT_TRUE(missing.error);
    EXPECT_TRUE(missing.error->is(UpdateError::filesystemError()));
    EXPECT_TRUE(logged("download failed: no URL for save"));
}

TEST_F(ImageStore, CatalogueNamesThatAreNoPlainNamesWriteNothing)
{
    const auto e = entry("1.5.0-18000");
    struct Case {
        std::string imageFolder;
        std::string name;
    };
    // Each row breaks a rule. The folder may not climb out, start with a dot, contain a slash or a
    // space, or be empty. The file name may not climb out, start with a dot or contain a
    // semicolon, and it has to start with the image name of the entry, which is tessuk here, so
    // the dorvex name fails too.
    const Case cases[] = {
        {"../1.5.0+R", e.filename},
        {"..", e.filename},
        {".1.5.0+R", e.filename},
        {"1.5.0/+R", e.filename},
        {"1.5.0 +R", e.filename},
        {"", e.filename},
        {"1.5.0+R", "../quiven-tessuk-1.5.0+R.qvfw"},
        {"1.5.0+R", ".quiven-tessuk-1.5.0+R.qvfw"},
        {"1.5.0+R", "quiven-tessuk-1.5.0+R.qvfw;rm"},
        {"1.5.0+R", "other-1.5.0+R.qvfw"},
        {"1.5.0+R", "quiven-dorvex-1.5.0+R.qvfw"},
    };
    for (const auto& c : cases) {
        const fs::path file = download();
        const auto saved = save(file, c.name, c.imageFolder, e);
        ASSERT_TRUE(saved.error) << c.imageFolder << " " << c.name;
        EXPECT_TRUE(saved.error->is(UpdateError::filesystemError()));
        EXPECT_TRUE(fs::exists(file));
        EXPECT_TRUE(fs::is_empty(folder)) << c.imageFolder << " " << c.name;
    }
    // Nothing was made beside the product folder either.
    std::vector<std::string> besides;
    // A folder named ../1.5.0+R would land here, one level above the product folder, where the
    // check for emptiness can't see it.
    for (const auto& item : fs::directory_iterator(folder.parent_path()))
        if (item.path().filename() != kGuid)
            besides.push_back(item.path().filename().string());
    // The message is evaluated only when the check fails, so front is not called on an empty
    // vector.
    EXPECT_TRUE(besides.empty()) << besides.front();
}

TEST_F(ImageStore, ASerialWithASlashIsOneFolder)
{
    // The slash becomes %2F and the percent sign itself %25, so a serial with a slash and one that
    // already contains %2F get different folders. For two dots, escaping the first is enough to
    // make a plain name.
    EXPECT_EQ(UpdateProduct::folderName("C02/X%1"), "C02%2FX%251");
    EXPECT_EQ(UpdateProduct::folderName(".."), "%2E.");
    EXPECT_EQ(UpdateProduct::folderName(kGuid), kGuid);
    const auto e = entry("1.5.0-18000");
    auto app = e;
    app.name = FirmwareAPIImageName::macOS;
    const auto saved = save(download(), "quiven-macOS-1.5.0-18000+R.pkg", UpdateProduct::imageFolderName(e), app,
                            std::nullopt, "C02/X");
    EXPECT_FALSE(saved.error);
    EXPECT_EQ(saved.folder, "C02/X");
    // updateDirectory wants the escaped name, while saving, make and removeAllImages are given the
    // raw serial.
    const fs::path product = fs::path(*quiven::updateDirectory("C02%2FX"));
    EXPECT_TRUE(fs::exists(product / "1.5.0-18000+R" / "quiven-macOS-1.5.0-18000+R.pkg"));
    // Without a device the host's serial names the folder. 1.5.0-18000 is newer than 1.4.0-1, so
    // pruning keeps it and removeAllImages still has something to delete.
    auto host = UpdateProduct::make(FirmwareAPIImageName::macOS, "quiven-macOS-1.4.0-1+R", std::nullopt, "C02/X", nullptr);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->removeStaleImages().size(), 1u);
    host->removeAllImages("C02/X");
    EXPECT_FALSE(fs::exists(product / "1.5.0-18000+R"));
}

TEST_F(ImageStore, AMoveAcrossFileSystemsCopiesThenRemoves)
{
    // A rename can't cross file systems, so here the save has to copy and then remove. Whether
    // /dev/shm really is another file system than the store's is settled by comparing the device
    // numbers below.
    const fs::path shm = makeTemporary("/dev/shm", "qv-update-move");
    struct stat a{}, b{};
    if (shm.empty() || ::stat(shm.c_str(), &a) != 0 || ::stat(folder.parent_path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to download into";
    const fs::path file = shm / "download";
    write(file, "across");
    const auto e = entry("1.6.0-1");
    const auto saved = save(file, e.filename, UpdateProduct::imageFolderName(e), e);
    EXPECT_FALSE(saved.error);
    EXPECT_EQ(read(folder / "1.6.0-1+R" / e.filename), "across");
    EXPECT_FALSE(fs::exists(file));
    fs::remove_all(shm);
}

}  // namespace
