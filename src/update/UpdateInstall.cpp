// Download and install of what the update check offered: a catalogue entry into the image store,
// checked against the catalogue's key set before it is kept; a stored image out of the store as a
// checked private copy, to the package installer or to the device.
#include "update/UpdateProduct.h"

#include "deviceaccount/identity/DeviceIdentity.h"
#include "cloud/auth/AuthAPIError.h"
#include "driverclient/DriverClient.h"
#include "foundation/host/AppLog.h"
#include "foundation/logger/Logger.h"
#include "foundation/logs/AppFolders.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/Files.h"
#include "platform/oslog/OSLog.h"
#include "platform/process/Process.h"
#include "update/UpdateImageVerify.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <variant>
#include <sys/stat.h>
#include <unistd.h>

namespace quiven {

namespace fs = std::filesystem;

namespace {

// Upper limit for the wait in fetchKeys. A download spends it on the update queue, an install of a
// stored image on the thread that called install.
constexpr auto kKeysWait = std::chrono::seconds(30);

// The catalogue's key set, waited for on the calling thread (never the session's queue, which
// answers). The reply may come after the wait has given up; it then writes into the shared cell.
std::expected<CloudAPIKeys, LocalizedError> fetchKeys(const FirmwareAPIClient& client)
{
    // Holds the reply outside the stack frame. The callback captures the shared pointer and a copy
    // of the group, so both still exist when a reply arrives after this function has returned.
    struct Cell {
        std::mutex mutex;
        std::optional<CloudAPIKeys> keys;
        std::optional<LocalizedError> error;
    };
    auto cell = std::make_shared<Cell>();
    platform::dispatch::Group group;
    group.enter();
    client.keys([cell, group](std::optional<CloudAPIKeys> keys, std::optional<CloudAPIError> error) {
        {
            std::lock_guard lock(cell->mutex);
            // Keys that arrive together with an error count as a failure. A reply with neither
            // keys nor error becomes noData, so one of the two slots is filled before the group is
            // left.
            if (keys && !error)
                cell->keys = std::move(keys);
            else
                cell->error = LocalizedError(error.value_or(CloudAPIError::noData()));
        }
        group.leave();
    });
    // A timeout returns without looking into the cell, since the callback may be about to write
    // there. The caller gets the same noData error as for an empty reply.
    if (!group.wait(kKeysWait))
        return std::unexpected(LocalizedError(CloudAPIError::noData()));
    std::lock_guard lock(cell->mutex);
    if (cell->keys)
        return *cell->keys;
    return std::unexpected(cell->error.value_or(LocalizedError(CloudAPIError::noData())));
}

LocalizedError failureError(const FirmwareAPIFailure& failure)
{
    // The generic lambda handles whichever error type the variant holds. A type added to
    // FirmwareAPIFailure must therefore be convertible to LocalizedError, or this line stops
    // compiling.
    return std::visit([](const auto& e) { return LocalizedError(e); }, failure);
}

// True when path lies below folder (both as the file system resolves them).
bool liesBelow(const fs::path& path, const fs::path& folder)
{
    // Resolving both paths first means that symbolic links and ".." are judged by where they lead,
    // not by how they are spelled. A path that can't be resolved counts as not below.
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const fs::path f = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    // Compares whole path components, not characters. With folder /a/b, the path /a/b/c uses up
    // the folder and has c left over, so it lies below; /a/bc differs at the second name, and /a/b
    // itself has nothing left over, so both give false.
    auto mismatch = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    return mismatch.first == f.end() && mismatch.second != p.end();
}

// A new folder only this user can enter, under an unguessable name.
std::optional<fs::path> makePrivateFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    fs::path base = runtime && *runtime ? fs::path(runtime) : fs::temp_directory_path(ec);
    // Only the temp_directory_path branch above can set ec; when XDG_RUNTIME_DIR is set and not
    // empty, ec is still clear here.
    if (ec)
        return std::nullopt;
    auto folder = platform::files::makePrivateFolder(base, "quiven-install-");
    if (!folder)
        return std::nullopt;
    return *folder;
}

// Writes bytes to a new file (0600) that must not exist yet.
bool writeNewFile(const fs::path& file, std::span<const uint8_t> bytes, std::string* why)
{
    // O_EXCL makes the open fail when the name already exists, even as a symbolic link, so
    // existing content is neither followed nor overwritten.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    // writeAll hands back the error number itself, so the close that follows can't overwrite the
    // reason. A partly written file is left behind on failure; installableCopy removes it together
    // with its folder.
    if (const int error = platform::files::writeAll(fd, bytes.data(), bytes.size())) {
        *why = std::strerror(error);
        ::close(fd);
        return false;
    }
    // Some file systems report a failed write only at close, so the file counts as written only
    // once close has succeeded.
    if (::close(fd) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    return true;
}

// The package installer the setting "packageInstaller" names (default "xdg-open"): a path, or a
// name looked up on PATH; none when no executable is found.
std::optional<fs::path> packageInstaller()
{
    const std::string name =
        platform::defaults::Defaults::standard().string("packageInstaller").value_or("xdg-open");
    if (name.empty())
        return std::nullopt;
    // Directories usually carry the execute bit too, so the access check alone would accept them;
    // the regular file test rules them out.
    auto executable = [](const fs::path& p) {
        std::error_code ec;
        return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
    };
    // A name with a slash is taken as a path as it stands, and there is no fallback to the PATH
    // search when it isn't executable.
    if (name.find('/') != std::string::npos)
        return executable(name) ? std::optional<fs::path>(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    // Takes one directory per round, and the first match wins. For "/usr/bin::/bin" the rounds see
    // "/usr/bin", an empty entry and "/bin". The shell convention reads an empty entry as the
    // current directory; here it is skipped, so the working directory can't supply the installer.
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        if (!dir.empty() && executable(fs::path(dir) / name))
            return fs::path(dir) / name;
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    return std::nullopt;
}

}  // namespace

void UpdateProduct::download(const FirmwareAPIMetadata& image, FolderCompletion completion) const
{
    // The task owns copies of the product, the entry and the completion, so the caller may change
    // or destroy its own product while the download runs.
    updateQueue.async([self = *this, image, completion = std::move(completion)] { self.runDownload(image, completion); });
}

void UpdateProduct::runDownload(const FirmwareAPIMetadata& image, const FolderCompletion& completion) const
{
    const std::string identifier = productIdentifier();
    const std::string version = imageFolderName(image);
    if (!dataSource) {
        completion(identifier, UpdateError::noDevice());
        return;
    }
    // The token is requested for deviceGUID even when the application is being updated, where
    // identifier is the hostID. That is why a product without a dataSource is turned away above in
    // either case.
    DeviceIdentity identity(deviceGUID, dataSource);
    std::optional<std::string> token;
    platform::dispatch::Group group;
    group.enter();
    // The callback writes to locals by reference. This is valid because the wait below has no time
    // limit and so keeps the frame alive until leave; a limited wait would need a shared cell, as
    // in fetchKeys.
    identity.getAccessToken([&](std::optional<std::string> t, std::optional<LocalizedError> e) {
        if (t)
            token = std::move(t);
        else if (e)
            appLog().log("UpdateProduct.download: no access token: " + e->localizedDescription());
        group.leave();
    });
    group.wait();
    if (!token || token->empty()) {
        platform::oslog::Log("", "").log("UpdateProduct.download: no access token");
        completion(identifier, AuthAPIError(AuthAPIError::Case::deviceIDTokenError));
        return;
    }
    // The key set before the image: an image is kept only when this set vouches for it.
    auto keys = fetchKeys(firmwareClient);
    if (!keys) {
        appLog().log("UpdateProduct.download: no verification keys: " + keys.error().localizedDescription());
        completion(identifier, keys.error());
        return;
    }
    // The callback captures values and not this, because the product copy held by the queued task
    // may be gone when the image arrives. saveDownloadedImage is static for the same use.
    firmwareClient.downloadImage(
        image.name, version, *token,
        [identifier, version, image, keys = std::move(*keys), completion](
            std::optional<fs::path> file, std::optional<std::string> name, std::optional<FirmwareAPIFailure> failure) {
            // A failed transfer also goes through saveDownloadedImage, with no file and the error
            // filled in, so that function reports the outcome to the completion.
            if (failure) {
                saveDownloadedImage(std::nullopt, std::nullopt, failureError(*failure), identifier, version, image,
                                    completion);
                return;
            }
            // The check comes before the file is handed to the store. An unreadable file is
            // treated like a wrong signature: the completion gets verificationFailed and
            // saveDownloadedImage isn't called.
            if (file) {
                const auto bytes = readImageFile(*file);
                if (!bytes || !verifyImage(*bytes, image, keys)) {
                    appLog().log("UpdateProduct.download: " + image.filename +
                                 " does not match its catalogue signature; not stored");
                    completion(identifier, UpdateError::verificationFailed());
                    return;
                }
            }
            saveDownloadedImage(file, name, std::nullopt, identifier, version, image, completion);
        });
}

std::optional<UpdateError> UpdateProduct::install(const fs::path& url, FolderCompletion completion) const
{
    Logger::shared().log("Update install selected for " + std::string(rawValue(productName)) +
                             ": fguid=" + productIdentifier() + " filename=" + url.filename().string() +
                             " decision=install",
                         LogCategory::updateProduct);
    // Both paths call installableCopy on the calling thread. For a stored image that includes the
    // wait for the key set, so install must not be called from the queue that delivers the keys.
    if (productName == FirmwareAPIImageName::macOS)
        return installPackage(url, std::move(completion));
    return installFirmware(url, std::move(completion));
}

std::expected<fs::path, UpdateError> UpdateProduct::installableCopy(const fs::path& url, fs::path* privateFolder) const
{
    // The parent of the product's own folder is the root shared by the products, so an image
    // stored under another product's identifier is also held to the signature check.
    const auto productDir = updateDirectory(folderName(productIdentifier()));
    if (!productDir || !liesBelow(url, fs::path(*productDir).parent_path()))
        return url;  // chosen by the user outside the store: the device judges it
    // The record is checked before anything is copied or requested, so an image that can't be
    // verified is refused without network traffic or a folder to clean up.
    const auto record = storedMetadata(url);
    if (!record || !decodeImageSignature(record->signature)) {
        appLog().log("install refused: no readable image record for " + url.string());
        return std::unexpected(UpdateError::verificationFailed());
    }
    const auto bytes = readImageFile(url);
    if (!bytes) {
        appLog().log("install refused: cannot read " + url.string());
        return std::unexpected(UpdateError::filesystemError());
    }
    const auto folder = makePrivateFolder();
    if (!folder) {
        appLog().log("install refused: no private folder for " + url.filename().string());
        return std::unexpected(UpdateError::filesystemError());
    }
    // Every failure after this point must call discard, because the caller learns the folder's
    // name only on success. A failed removal is ignored, so the original error is the one
    // returned.
    auto discard = [&] {
        std::error_code ec;
        fs::remove_all(*folder, ec);
    };
    // The copy keeps the file name of the original. The new folder is empty, so the exclusive
    // create in writeNewFile has no older file to collide with.
    const fs::path copy = *folder / url.filename();
    std::string why;
    if (!writeNewFile(copy, *bytes, &why)) {
        if (productName == FirmwareAPIImageName::macOS)
            appLog().log("failed to copy installer pkg to " + copy.string() + ": " + why);
        else
            appLog().log("failed to copy " + url.string() + " to " + copy.string() + ": " + why);
        discard();
        return std::unexpected(UpdateError::filesystemError());
    }
    // What is sent is the copy: it is the copy whose bytes must carry the signature.
    auto keys = fetchKeys(firmwareClient);
    // Reads the copy back from disk instead of checking the bytes already in memory, so damage
    // done while writing is caught as well. Missing keys, an unreadable copy and a wrong signature
    // all end in verificationFailed; the log line singles out the missing keys.
    const auto copied = readImageFile(copy);
    if (!keys || !copied || !verifyImage(*copied, *record, *keys)) {
        appLog().log("install refused: " + url.filename().string() + " does not match its catalogue signature" +
                     (keys ? std::string() : " (no verification keys: " + keys.error().localizedDescription() + ")"));
        discard();
        return std::unexpected(UpdateError::verificationFailed());
    }
    *privateFolder = *folder;
    return copy;
}

std::optional<UpdateError> UpdateProduct::installPackage(const fs::path& url, FolderCompletion completion) const
{
    // Looked up before the copy is made, because the folder of a successful package copy isn't
    // removed here; a missing installer would otherwise leave one behind.
    const auto installer = packageInstaller();
    if (!installer) {
        appLog().log("failed to find installer application");
        return UpdateError::updateStart();
    }
    fs::path folder;
    auto target = installableCopy(url, &folder);
    if (!target)
        return target.error();
    // The installer works on the copy, and may still read it after it has handed it on: the
    // private folder stays.
    platform::dispatch::Queue::main().async([installer = *installer, target = *target, completion] {
        // Captures by reference, which holds because it is called only inside this block. The
        // termination callback below can run after the block has ended and so takes its own
        // copies.
        auto failed = [&](const std::string& why) {
            appLog().log("failed to launch installer at " + installer.string() + " for " + target.string() + ": " + why);
            completion("", UpdateError::installerError(why));
        };
        platform::process::Process::Options options;
        options.executable = installer.string();
        options.arguments = {target.string()};
        auto launched = platform::process::Process::launch(
            options, [installer, target, completion](const platform::process::Process&,
                                                     const platform::process::Termination& end) {
                // The meaning of status depends on reason: an exit code for exit, otherwise a
                // signal number. Exit code 0 is the one outcome reported as success.
                if (end.reason == platform::process::Termination::Reason::exit && end.status == 0) {
                    completion("", std::nullopt);
                    return;
                }
                std::string why = end.reason == platform::process::Termination::Reason::exit
                                      ? "exit status " + std::to_string(end.status)
                                      : "signal " + std::to_string(end.status);
                // Only the first line of the error output is appended; without a line break, find
                // gives npos and the whole text is taken. Exit code 3 with "no display" on the
                // first line gives "exit status 3: no display".
                if (!end.standardError.empty())
                    why += ": " + end.standardError.substr(0, end.standardError.find('\n'));
                appLog().log("failed to launch installer at " + installer.string() + " for " + target.string() +
                             ": " + why);
                completion("", UpdateError::installerError(why));
            });
        if (!launched)
            failed(launched.error().localizedDescription);
    });
    // None means that the launch was queued, not that the installer runs. A launch failure reaches
    // the caller later through the completion, whose identifier is empty on every package path.
    return std::nullopt;
}

std::optional<UpdateError> UpdateProduct::installFirmware(const fs::path& url, FolderCompletion completion) const
{
    if (!dataSource)
        return UpdateError::noDevice();
    // Stays empty when installableCopy returns url itself, which is how the completion below tells
    // a private copy from the user's own file.
    fs::path folder;
    auto target = installableCopy(url, &folder);
    if (!target)
        return target.error();
    // The private folder has to outlive this call, since the driver client is given a path into
    // it. It is removed when the completion arrives, with or without an error, before the caller
    // is told.
    dataSource->updateFirmwareOnDevice(deviceGUID, *target,
                                       [folder, completion](std::string guid, std::optional<LocalizedError> error) {
                                           if (!folder.empty()) {
                                               std::error_code ec;
                                               fs::remove_all(folder, ec);
                                           }
                                           completion(std::move(guid), std::move(error));
                                       });
    return std::nullopt;
}

}  // namespace quiven
