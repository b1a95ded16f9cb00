/*
 * Keeps signing keys and refresh grants as two JSON files in a private folder. Both go through
 * read, which tells a missing file (null) from a damaged one (an error), and write, which fills a
 * partial file and renames it over the old one. Failures come back as text, so the caller decides
 * whether to go on.
 */
#include "sim/cloud/KeptState.h"

#include "sim/cloud/State.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim::cloud {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kKeysFile = "keys.json";
constexpr const char* kGrantsFile = "grants.json";

std::string failure(const std::string& what, const fs::path& path)
{
    // Reads errno, so it must run before another system call can change it.
    return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::expected<KeptState, std::string> KeptState::open(fs::path folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return std::unexpected("cannot make the state folder " + folder.string() + ": " + ec.message());
    // Applied to a folder that already existed as well, whose mode may be wider.
    if (::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(failure("cannot restrict the state folder", folder));
    return KeptState(std::move(folder));
}

std::expected<json, std::string> KeptState::read(const std::string& name) const
{
    const fs::path path = folder_ / name;
    std::error_code ec;
    // A false result without an error code means the file is missing; other failures go on to the
    // open below and are reported there.
    if (!fs::exists(path, ec) && !ec)
        return json();
    std::ifstream in(path);
    if (!in)
        return std::unexpected(failure("cannot read", path));
    std::stringstream text;
    text << in.rdbuf();
    // The false turns exceptions off: bad JSON comes back as a discarded value.
    json value = json::parse(text.str(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::unexpected(path.string() + " is not a JSON object");
    return value;
}

std::expected<void, std::string> KeptState::write(const std::string& name, const json& value) const
{
    const fs::path path = folder_ / name;
    // In the same folder, so the rename stays within one file system and can replace the old file
    // in one step.
    const fs::path partial = folder_ / (name + ".partial");
    const std::string text = value.dump(2) + "\n";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(failure("cannot write", partial));
    size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked: if 6 of 10 go, the next round offers 4 from
        // offset 6.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The message is built before close and unlink, which may overwrite errno.
            const std::string why = failure("cannot write", partial);
            ::close(fd);
            ::unlink(partial.c_str());
            return std::unexpected(why);
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string why = failure("cannot write", partial);
        ::unlink(partial.c_str());
        return std::unexpected(why);
    }
    // Reached only when the whole text is written and synced, so a reader finds the old content or
    // the new, not a mixture.
    if (::rename(partial.c_str(), path.c_str()) != 0) {
        const std::string why = failure("cannot replace", path);
        ::unlink(partial.c_str());
        return std::unexpected(why);
    }
    return {};
}

std::expected<EsKey, std::string> KeptState::key(const std::string& use)
{
    auto keys = read(kKeysFile);
    if (!keys)
        return std::unexpected(keys.error());
    if (keys->is_null())
        *keys = json::object();
    if (const auto it = keys->find(use); it != keys->end()) {
        const json& kept = *it;
        // The types are checked first because get would throw on a member that is not a string.
        auto k = kept.is_object() && kept.value("kid", json()).is_string() && kept.value("private", json()).is_string()
                     ? EsKey::restore(kept["kid"].get<std::string>(), kept["private"].get<std::string>())
                     : std::nullopt;
        // A damaged entry is an error, not a reason to make a new key: that would overwrite the
        // old one, and tokens signed with it would no longer verify.
        if (!k)
            return std::unexpected("the kept " + use + " key in " + (folder_ / kKeysFile).string() + " is not a P-256 key");
        return std::move(*k);
    }
    // The kid is the use, a dash and the first 8 characters of a new id.
    auto k = EsKey::generate(use + "-" + State::newId().substr(0, 8));
    if (!k)
        return std::unexpected("cannot make the " + use + " key");
    (*keys)[use] = {{"kid", k->kid()}, {"private", k->privateHex()}};
    // The object read above is written back with the new entry, so keys for other uses survive. A
    // key that cannot be kept is not handed out, as it would be lost at the next start.
    if (auto w = write(kKeysFile, *keys); !w)
        return std::unexpected(w.error());
    return std::move(*k);
}

std::expected<std::map<std::string, RefreshGrant>, std::string> KeptState::grants() const
{
    auto kept = read(kGrantsFile);
    if (!kept)
        return std::unexpected(kept.error());
    std::map<std::string, RefreshGrant> out;
    if (kept->is_null())
        return out;
    // at and get throw on a missing or mistyped member, so one bad grant refuses the whole file
    // rather than being dropped unnoticed.
    try {
        for (const json& g : kept->value("grants", json::array())) {
            RefreshGrant grant{g.at("jti").get<std::string>(), g.at("sub").get<std::string>(),
                               g.at("client_id").get<std::string>(), g.at("expires").get<int64_t>(),
                               g.at("used").get<bool>()};
            // If a jti occurs twice, the later entry wins.
            out[grant.jti] = grant;
        }
    } catch (const json::exception& e) {
        return std::unexpected((folder_ / kGrantsFile).string() + " holds a grant of the wrong form: " + e.what());
    }
    return out;
}

// Writes the full list each time, spent grants included, so that a used token is still known as
// used after a restart.
std::expected<void, std::string> KeptState::keepGrants(const std::map<std::string, RefreshGrant>& grants) const
{
    json list = json::array();
    for (const auto& [jti, g] : grants)
        list.push_back({{"jti", g.jti}, {"sub", g.sub}, {"client_id", g.clientId}, {"expires", g.expires}, {"used", g.used}});
    return write(kGrantsFile, {{"grants", list}});
}

}  // namespace sim::cloud
