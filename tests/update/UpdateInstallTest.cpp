// Download and install against the in-process stand-in and the mock cloud: an image is stored
// only when the catalogue's key set vouches for it, a stored image goes to the device or to the
// stand-in package installer as a checked private copy, and each failure ends as its error.
#include "DeviceIdentityFixture.h"

#include "foundation/iokit/IOKitHelpers.h"
#include "foundation/logs/AppFolders.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/Defaults.h"
#include "support/MockEnvironments.h"
#include "support/ProcessEventsUntil.h"
#include "update/UpdateImageVerify.h"
#include "update/UpdateProduct.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quiven::FirmwareAPIMetadata;
using quiven::LocalizedError;
using quiven::UpdateError;
using quiven::UpdateProduct;

// What an operation's completion received; any thread.
struct Outcome {
    // Guards the two optionals while the callback writes them. The tests read them without the
    // lock, which is sound after await() has returned true, because the callback has finished both
    // writes by then.
    std::mutex m;
    std::optional<std::string> identifier;
    std::optional<LocalizedError> error;
    std::atomic<int> calls{0};

    // The returned callback keeps a pointer to this Outcome, so the Outcome has to outlive the
    // operation that holds the callback.
    quiven::UpdateProduct::FolderCompletion completion()
    {
        return [this](std::string id, std::optional<LocalizedError> e) {
            std::lock_guard l(m);
            identifier = std::move(id);
            error = std::move(e);
            // Counted last, so a thread that sees calls above zero also sees the identifier and
            // the error written before it.
            ++calls;
        };
    }
    // The count is never reset, so a second await() on the same Outcome would end at once. Use a
    // fresh Outcome for each operation that is waited for.
    bool await() { return quiven::test::processEventsUntil([&] { return calls > 0; }, std::chrono::seconds(60)); }
};

// Returns two lowercase hex digits per byte, 64 characters in all. The zero padding matters: a
// byte of 10 must give "0a", not "a", or the text would not match the installer's record.
std::string sha256Hex(const std::vector<uint8_t>& bytes)
{
    uint8_t d[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), d);
    std::string out;
    for (uint8_t b : d) {
        // Two digits and the terminating null that snprintf writes.
        char h[3];
        std::snprintf(h, sizeof h, "%02x", b);
        out += h;
    }
    return out;
}

// Runs each test against a connected device with an empty image store, a runtime folder of its own
// and an installer log of its own. Tests publish images on the mock, download them through a
// product, install the stored file, and then read back the device state, the installer log or the
// request list.
class UpdateInstall : public DeviceIdentityFixture {
protected:
    static void SetUpTestSuite()
    {
        // Static, so the folder is made once and its path stays the same for the whole process,
        // however many tests share it.
        static const std::string support = quiven::test::temporaryFolder("qv-update-install-support");
        setenv("QUIVEN_APP_SUPPORT_DIR", support.c_str(), 1);
        // The installer setting is this process's own.
        static const std::string defaults = quiven::test::temporaryFolder("qv-update-install-defaults");
        setenv("QUIVEN_DEFAULTS_DIR", defaults.c_str(), 1);
        // Runs after both variables are set, so whatever the base suite starts already finds the
        // temporary folders.
        DeviceIdentityFixture::SetUpTestSuite();
    }
    void SetUp() override
    {
        DeviceIdentityFixture::SetUp();
        // The support folder is shared by the tests of this process. An image left by an earlier
        // test would satisfy a later check that a file was stored, or break one that nothing was.
        for (const auto& name : {std::string(kDorvex), quiven::hostSerialNumber()})
            fs::remove_all(*quiven::updateDirectory(UpdateProduct::folderName(name)));
        // One folder of this process for the runtime folder, the installer's record and files
        // chosen by hand: test processes run side by side.
        scratch = quiven::test::temporaryFolder("qv-update-install");
        runtime = scratch + "/runtime";
        fs::create_directories(runtime);
        // privateFolders() counts what appears in here, so it has to start empty for each test.
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        installerLog = scratch + "/installer.log";
        setenv("QUIVEN_PACKAGE_INSTALLER_LOG", installerLog.c_str(), 1);
        // The failure test sets this variable and leaves it set; without clearing it here, later
        // tests in the process would meet an installer that refuses.
        unsetenv("QUIVEN_PACKAGE_INSTALLER_FAIL");
        platform::defaults::Defaults::standard().set("packageInstaller",
                                                     platform::defaults::Value(std::string(QUIVEN_PACKAGE_INSTALLER)));
        // Waits for both the firmware information and the connected state of the device. If they
        // do not come within 30 seconds the assertion fails and the test body is not run.
        ASSERT_TRUE(quiven::test::processEventsUntil(
            [&] {
                const auto running = client->connectedDevices();
                return client->getFWInfoForDevice(kDorvex).has_value() &&
                       std::find(running.begin(), running.end(), kDorvex) != running.end();
            },
            std::chrono::seconds(30)));
    }
    void TearDown() override
    {
        platform::defaults::Defaults::standard().remove("packageInstaller");
        DeviceIdentityFixture::TearDown();
        // The error_code overload keeps a failed removal from throwing out of the tear-down.
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }

    // Publishes the images and returns their entries as the client decodes them.
    static std::vector<FirmwareAPIMetadata> publish(const std::vector<json>& images)
    {
        const auto answer = mock().control({{"op", "images"}, {"images", json(images)}});
        EXPECT_FALSE(answer.contains("error")) << answer.dump();
        std::vector<FirmwareAPIMetadata> out;
        const json view = answer.value("images", json::array());
        for (const auto& e : view) {
            auto decoded = quiven::decodeImageRecord(e.dump());
            EXPECT_TRUE(decoded) << e.dump();
            // An entry that does not decode is left out, so the result can be shorter than the
            // list given. Callers therefore check the size first or use at(0), which throws on an
            // empty list.
            if (decoded)
                out.push_back(*decoded);
        }
        return out;
    }
    // Builds a new product from the current client on every call, so a test may change its copy,
    // as the one that clears the data source does, without touching later calls.
    UpdateProduct dorvex() const
    {
        auto p = UpdateProduct::make(kDorvex, client);
        EXPECT_TRUE(p);
        return *p;
    }
    // The app's own product, at version 1.4.0-100. Its downloads land in the folder named after
    // the host's serial number, not the device's, which is why the app tests look there.
    UpdateProduct app() const
    {
        auto p = UpdateProduct::make(quiven::FirmwareAPIImageName::macOS, "quiven-macOS-1.4.0-100+R", std::string(kDorvex),
                                     quiven::hostSerialNumber(), client);
        EXPECT_TRUE(p);
        return *p;
    }
    // Downloads the entry and waits for its end.
    std::optional<LocalizedError> download(const UpdateProduct& product, const FirmwareAPIMetadata& entry,
                                           std::string* identifier = nullptr)
    {
        Outcome o;
        product.download(entry, o.completion());
        // A function that returns a value cannot use ASSERT, so a timeout is recorded as a failure
        // and the helper still returns.
        EXPECT_TRUE(o.await());
        // A missing identifier and an empty one both come back as an empty string here; a test
        // that must tell them apart has to look at an Outcome itself.
        if (identifier)
            *identifier = o.identifier.value_or("");
        if (o.error)
            std::cerr << "download: " << o.error->localizedDescription() << '\n';
        return o.error;
    }
    static fs::path productFolder(const std::string& product)
    {
        return *quiven::updateDirectory(UpdateProduct::folderName(product));
    }
    // Takes a fresh snapshot of the simulated device on each call, so call it again after an
    // operation. A device that is not listed gives a null value.
    json device() const
    {
        const json state = harness->control({{"op", "state"}});
        const json devices = state["devices"];
        for (const auto& d : devices)
            if (d["fguid"] == kDorvex)
                return d;
        return {};
    }
    // Reads the installer's record, one JSON object per line. If the log file does not exist yet
    // the stream yields no lines, so the result is an empty list and not an error.
    std::vector<json> installed() const
    {
        std::vector<json> out;
        std::ifstream in(installerLog);
        for (std::string line; std::getline(in, line);)
            out.push_back(json::parse(line));
        return out;
    }
    // Counts the folders for private copies directly under the runtime folder; each matching name
    // adds one, since true converts to 1.
    size_t privateFolders() const
    {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(runtime))
            n += e.path().filename().string().starts_with("quiven-install-");
        return n;
    }

    std::string scratch, runtime, installerLog;
};

// Fields in extra are added to the two basic ones and replace them where the key is the same.
json dorvexImage(const std::string& version, json extra = json::object())
{
    json j = {{"image_name", "quiven-dorvex"}, {"image_version", version}};
    j.update(extra);
    return j;
}

TEST_F(UpdateInstall, ADownloadIsVerifiedAgainstTheKeySetFetchedFirstThenStored)
{
    const auto entries = publish({dorvexImage("2-1.8-4200")});
    ASSERT_EQ(entries.size(), 1u);
    std::string id;
    EXPECT_FALSE(download(dorvex(), entries[0], &id));
    EXPECT_EQ(id, kDorvex);
    // The store path is product folder, then version with its attributes, then image name and
    // version again. The image was published without attributes, and "+R" is what the entry
    // carries by default.
    const fs::path stored = productFolder(kDorvex) / "2-1.8-4200+R" / "quiven-dorvex-2-1.8-4200+R.qvfw";
    EXPECT_TRUE(fs::is_regular_file(stored));
    // The record kept beside the image must read back equal to the published entry, because an
    // install later depends on it to check the image.
    EXPECT_EQ(UpdateProduct::storedMetadata(stored), entries[0]);
    // The key set, then the image.
    const auto asked = requests("/firmware/v1/");
    // Exactly two requests: a further one, or an image fetched before the keys, fails the test.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0]["target"], "/firmware/v1/verification_keys");
    EXPECT_EQ(asked[1]["target"], "/firmware/v1/firmware/image/quiven-dorvex/version/2-1.8-4200+R");
}

TEST_F(UpdateInstall, ATamperedImageOrAForeignSignatureIsNeverStored)
{
    const auto entries = publish({dorvexImage("2-1.8-4200", {{"tampered", true}}), dorvexImage("2-1.9-4300")});
    ASSERT_EQ(entries.size(), 2u);
    auto error = download(dorvex(), entries[0]);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(UpdateError::verificationFailed())) << error->localizedDescription();
    EXPECT_EQ(error->localizedDescription(), "The update could not be verified.");
    // The version's folder itself must be absent, not just the image file, so a refused download
    // leaves nothing half stored.
    EXPECT_FALSE(fs::exists(productFolder(kDorvex) / "2-1.8-4200+R"));

    // A signature of other bytes, or one that is not a signature at all.
    for (const std::string& signature : {entries[0].signature, std::string("not-a-signature"), std::string()}) {
        // Works on a copy so that each round starts from the intact second entry and differs from
        // it in the signature alone.
        auto other = entries[1];
        other.signature = signature;
        error = download(dorvex(), other);
        ASSERT_TRUE(error) << signature;
        EXPECT_TRUE(error->is(UpdateError::verificationFailed()));
        EXPECT_FALSE(fs::exists(productFolder(kDorvex) / "2-1.9-4300+R"));
    }
}

// The key set may list keys before the one that signed the image: one whose point is off the
// curve and a valid one of someone else. Neither ends the search: the image verifies with the
// signing key after them and is stored.
TEST_F(UpdateInstall, KeysListedBeforeTheSigningKeyDoNotStopTheCheck)
{
    const json before = json::array({
        {{"kty", "EC"}, {"use", "sig"}, {"crv", "P-256"}, {"x", "AQ"}, {"y", "AQ"}, {"kid", "off-curve"}},
        {{"kty", "EC"}, {"use", "sig"}, {"crv", "P-256"}, {"x", "axfR8uEsQkf4vOblY6RA8ncDfYEt6zOg9KE5RdiYwpY"},
         {"y", "T-NC4v4af5uO5-tKfA-eFivOM1drMV7Oy7ZAaDe_UfU"}, {"kid", "foreign"}},
    });
    const json keys = mock().control({{"op", "firmware.keys"}, {"before", before}});
    // Two keys put in front plus the mock's own signing key. A smaller count would mean the test
    // was not exercising the search past the first keys.
    ASSERT_EQ(keys.value("keys", json::array()).size(), 3u) << keys.dump();
    const auto entries = publish({dorvexImage("2-1.8-4200")});
    ASSERT_EQ(entries.size(), 1u);
    const auto error = download(dorvex(), entries[0]);
    // Takes the extra keys out again before the results are checked, so that a failed expectation
    // below does not leave them for later tests.
    mock().control({{"op", "firmware.keys"}, {"before", json::array()}});
    // The streamed text is evaluated only when the expectation fails, and then there is an error
    // to read, so the access is valid.
    EXPECT_FALSE(error) << error->localizedDescription();
    EXPECT_TRUE(fs::is_regular_file(productFolder(kDorvex) / "2-1.8-4200+R" / "quiven-dorvex-2-1.8-4200+R.qvfw"));
}

TEST_F(UpdateInstall, TheVersionAskedForCarriesEveryBuildAttribute)
{
    const auto entries = publish({dorvexImage("2-1.8-4200", {{"build_attrs", {"R", "K"}}})});
    EXPECT_FALSE(download(dorvex(), entries.at(0)));
    const auto asked = requests("/firmware/v1/firmware/");
    ASSERT_EQ(asked.size(), 1u);
    // The letters R and K are joined in the order published, giving "+RK" in the request, in the
    // folder name and in the file name alike.
    EXPECT_EQ(asked[0]["target"], "/firmware/v1/firmware/image/quiven-dorvex/version/2-1.8-4200+RK");
    EXPECT_TRUE(fs::exists(productFolder(kDorvex) / "2-1.8-4200+RK" / "quiven-dorvex-2-1.8-4200+RK.qvfw"));
}

TEST_F(UpdateInstall, WithoutADataSourceNothingIsAsked)
{
    const auto entries = publish({dorvexImage("2-1.8-4200")});
    auto product = dorvex();
    // Clears the link on this local copy; the client and the fixture are unaffected.
    product.dataSource = nullptr;
    std::string id;
    auto error = download(product, entries[0], &id);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(UpdateError::noDevice()));
    // A download reports the missing source through its completion, with the product's identifier,
    // whereas the install below returns the error directly and leaves its completion uncalled.
    EXPECT_EQ(id, kDorvex);
    Outcome o;
    // The file named here does not exist. Getting noDevice and not a file or verification error
    // shows that the data source is checked first.
    auto started = product.install(productFolder(kDorvex) / "x.qvfw", o.completion());
    ASSERT_TRUE(started);
    EXPECT_EQ(*started, UpdateError::noDevice());
    EXPECT_TRUE(requests("/firmware/v1/").empty());
    EXPECT_EQ(o.calls.load(), 0);
}

TEST_F(UpdateInstall, AStoredImageGoesToTheDeviceAsAVerifiedCopyAndIsCommitted)
{
    const auto entries = publish({dorvexImage("2-1.8-4200")});
    ASSERT_FALSE(download(dorvex(), entries.at(0)));
    const fs::path stored = productFolder(kDorvex) / "2-1.8-4200+R" / "quiven-dorvex-2-1.8-4200+R.qvfw";
    Outcome o;
    // An empty return means the install has started; its result then arrives through the
    // completion. A returned error means it never started.
    ASSERT_FALSE(dorvex().install(stored, o.completion()));
    ASSERT_TRUE(o.await());
    EXPECT_FALSE(o.error) << o.error->localizedDescription();
    EXPECT_EQ(o.identifier, kDorvex);
    const json d = device();
    // The device reports the full version without the .qvfw ending.
    EXPECT_EQ(d["firmware"]["pending"], "quiven-dorvex-2-1.8-4200+R");
    EXPECT_EQ(d["firmware"]["stagedBytes"], 0);
    // The private copy is gone once the device has it; the stored image stays until the restart.
    EXPECT_EQ(privateFolders(), 0u);
    EXPECT_TRUE(fs::exists(stored));
}

TEST_F(UpdateInstall, AStoredImageThatCannotBeVouchedForIsRefusedBeforeAnythingIsSent)
{
    const auto entries = publish({dorvexImage("2-1.8-4200")});
    ASSERT_FALSE(download(dorvex(), entries.at(0)));
    const fs::path folder = productFolder(kDorvex) / "2-1.8-4200+R";
    const fs::path stored = folder / "quiven-dorvex-2-1.8-4200+R.qvfw";
    auto bytes = *quiven::readImageFile(stored);

    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"a byte altered in the store",
         [&] {
             auto altered = bytes;
             // Flips one bit of the last byte and keeps the length, so a check of the size alone
             // would not notice.
             altered.back() ^= 1;
             std::ofstream(stored, std::ios::binary | std::ios::trunc)
                 .write(reinterpret_cast<const char*>(altered.data()), std::streamsize(altered.size()));
         }},
        {"no record", [&] { fs::remove(folder / "metadata"); }},
        {"a record that does not decode", [&] { std::ofstream(folder / "metadata") << "{\"signature\": 1"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        Outcome o;
        auto started = dorvex().install(stored, o.completion());
        ASSERT_TRUE(started);
        // The refusal comes back from install() itself, before any operation starts, so the
        // completion must stay uncalled and no private folder may remain.
        EXPECT_EQ(*started, UpdateError::verificationFailed());
        const json d = device();
        EXPECT_EQ(d["firmware"]["stagedBytes"], 0);
        EXPECT_TRUE(d["firmware"]["pending"].is_null());
        EXPECT_EQ(privateFolders(), 0u);
        EXPECT_EQ(o.calls.load(), 0);
    }
    const auto sent = harness->requests().all();
    // Looked at after the loop, so one count covers all three cases: no message with this opcode
    // may have gone to the device.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const sim::RequestRecord& r) { return r.opcode == 0x11 && r.toDevice; }), 0);
}

TEST_F(UpdateInstall, AFileChosenOutsideTheStoreGoesAsChosenAndTheDeviceJudgesIt)
{
    const fs::path chosen = scratch + "/chosen.fw";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // install() opens the file.
    std::ofstream(chosen) << "not a firmware file";
    Outcome o;
    // Unlike a stored image without a record, a file from elsewhere is not refused up front: the
    // install starts, and the error comes later through the completion.
    ASSERT_FALSE(dorvex().install(chosen, o.completion()));
    ASSERT_TRUE(o.await());
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.identifier, kDorvex);
    EXPECT_TRUE(device()["firmware"]["pending"].is_null());
}

TEST_F(UpdateInstall, TheAppPackageReachesTheInstallerAsTheVerifiedCopy)
{
    const auto entries = publish({{{"image_name", "quiven-macOS"}, {"image_version", "1.5.0-200"}}});
    ASSERT_FALSE(download(app(), entries.at(0)));
    const fs::path stored =
        productFolder(quiven::hostSerialNumber()) / "1.5.0-200+R" / "quiven-macOS-1.5.0-200+R.qvfw";
    Outcome o;
    ASSERT_FALSE(app().install(stored, o.completion()));
    ASSERT_TRUE(o.await());
    EXPECT_FALSE(o.error);
    // The app's install completes with an empty identifier, where a device install gives the
    // device's.
    EXPECT_EQ(o.identifier, "");
    const auto got = installed();
    ASSERT_EQ(got.size(), 1u);
    const fs::path copy = got[0]["path"].get<std::string>();
    // The installer must be given another path with the same file name, and the hash it recorded
    // must equal that of the stored image.
    EXPECT_NE(copy, stored);
    EXPECT_EQ(copy.filename(), stored.filename());
    EXPECT_EQ(got[0]["sha256"], sha256Hex(*quiven::readImageFile(stored)));
    struct stat folder {}, file {};
    // These calls also show that the copy still exists after the completion, unlike the device
    // install, where the private folder is gone by then.
    ASSERT_EQ(::stat(copy.parent_path().c_str(), &folder), 0);
    ASSERT_EQ(::stat(copy.c_str(), &file), 0);
    // The mask keeps the permission bits and drops the file type. Folder and file must be open to
    // their owner alone.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(copy.parent_path().parent_path(), fs::path(runtime));
    EXPECT_TRUE(fs::exists(stored));
}

TEST_F(UpdateInstall, TheAppPackageFailures)
{
    const auto entries = publish({{{"image_name", "quiven-macOS"}, {"image_version", "1.5.0-200"}}});
    ASSERT_FALSE(download(app(), entries.at(0)));
    const fs::path stored =
        productFolder(quiven::hostSerialNumber()) / "1.5.0-200+R" / "quiven-macOS-1.5.0-200+R.qvfw";

    // No installer: nothing starts.
    for (const std::string& missing : {std::string("/nonexistent/installer"), std::string("quiven-no-such-installer")}) {
        platform::defaults::Defaults::standard().set("packageInstaller", platform::defaults::Value(missing));
        Outcome o;
        auto started = app().install(stored, o.completion());
        ASSERT_TRUE(started) << missing;
        EXPECT_EQ(*started, UpdateError::updateStart());
        EXPECT_EQ(o.calls.load(), 0);
    }
    platform::defaults::Defaults::standard().set("packageInstaller",
                                                 platform::defaults::Value(std::string(QUIVEN_PACKAGE_INSTALLER)));
    // The copy cannot be made.
    setenv("XDG_RUNTIME_DIR", (runtime + "/missing").c_str(), 1);
    {
        Outcome o;
        auto started = app().install(stored, o.completion());
        ASSERT_TRUE(started);
        EXPECT_EQ(*started, UpdateError::filesystemError());
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The installer refuses the package.
    setenv("QUIVEN_PACKAGE_INSTALLER_FAIL", "the package is damaged", 1);
    Outcome o;
    // The installer does start this time, so nothing is returned here and its refusal arrives
    // through the completion.
    ASSERT_FALSE(app().install(stored, o.completion()));
    ASSERT_TRUE(o.await());
    ASSERT_TRUE(o.error);
    // The detail joins the exit status and the installer's own message with a colon.
    EXPECT_TRUE(o.error->is(UpdateError::installerError("exit status 1: the package is damaged")))
        << o.error->localizedDescription();
    EXPECT_EQ(o.identifier, "");
    // Neither the attempts that never started nor the refused one may leave a line in the
    // installer's log.
    EXPECT_TRUE(installed().empty());
}

}  // namespace
