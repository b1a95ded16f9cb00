// The disk tool of the format and icon scripts (`quiven-sim disk format|icon`): a new file
// system on a whole container disk of this host, and a volume's custom icon.
#include "sim/server/Simulator.h"

#include "sim/model/Guid.h"

#include <filesystem>
#include <fmt/format.h>
#include <random>

namespace sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json refusal(const std::string& message) { return {{"error", "EINVAL"}, {"message", message}}; }

// The file-system kind DiskArbitration reports for a format type; "" for a type the tool does
// not write.
std::string volumeKind(const std::string& type)
{
    // Both APFS variants collapse to one kind, so the volume record does not tell which of them
    // was asked for.
    if (type == "apfsi" || type == "apfsx")
        return "apfs";
    if (type == "exfat")
        return "exfat";
    return {};
}

std::string freshUuid()
{
    // Each high half is widened to 64 bits before the shift, since shifting an unsigned int by 32
    // is undefined. The two 64-bit values form the seed text, so formatting the same disk again
    // yields a different uuid.
    std::random_device rd;
    return uuidFromSeed(fmt::format("format/{:016x}{:016x}", uint64_t{rd()} << 32 | rd(), uint64_t{rd()} << 32 | rd()));
}

}  // namespace

// Tells whether a claim still holds the namespace's disk. A namespace can have several entries in
// bsdNumbers_, one for each first key part, and a claim counts only against the number with the
// same first part.
bool Simulator::claimStandsLocked(const std::string& nguid) const
{
    for (const auto& [key, number] : bsdNumbers_) {
        if (key.second != nguid)
            continue;
        const std::string whole = fmt::format("disk{}", number);
        // Matches the whole disk or a slice of it. With number 4, claims on "disk4" and "disk4s1"
        // match, while "disk41" does not, because the prefix compared is "disk4s".
        for (const auto& [claim, claimant] : claims_)
            if (claim.first == key.first && (claim.second == whole || claim.second.rfind(whole + "s", 0) == 0))
                return true;
    }
    return false;
}

// Hands each waiting volume to its namespace once claimStandsLocked finds no claim on it. An entry
// whose namespace has gone is dropped without effect. State is saved only if an entry left
// formatted_.
void Simulator::releaseFormattedLocked()
{
    bool changed = false;
    for (auto it = formatted_.begin(); it != formatted_.end();) {
        Namespace* ns = nullptr;
        for (auto& d : world_.devices)
            for (auto& n : d.namespaces)
                if (n.nguid == it->first)
                    ns = &n;
        if (ns && claimStandsLocked(ns->nguid)) {
            ++it;
            continue;
        }
        if (ns)
            ns->volumes = {it->second};
        it = formatted_.erase(it);
        changed = true;
    }
    if (changed)
        saveLocked();
}

json Simulator::diskToolLocked(const std::string& op, const json& req, Session* from)
{
    // A session that has said hello acts for its own host; without one the request counts as
    // coming from the host the simulator runs as.
    const std::string hostid = from && from->hello ? from->hostid : options_.selfHostId;
    if (op == "disk.format") {
        const std::string bsd = req.value("bsd", "");
        const std::string type = req.value("type", "");
        const std::string name = req.value("name", "");
        if (volumeKind(type).empty())
            return refusal("cannot write a file system of type \"" + type + "\" (apfsi, apfsx or exfat)");
        if (name.empty() || name.find('/') != std::string::npos || name.size() > 255)
            return refusal("a volume name must be 1 to 255 bytes without \"/\"");
        Namespace* target = nullptr;
        for (const ViewDisk& disk : buildDisksLocked(hostid)) {
            if (disk.bsd != bsd || !disk.description.value("DAMediaWhole", false))
                continue;
            const std::string& key = disk.mediaKey;  // "dev/<fguid>/ns/<nguid>/media"
            const size_t ns = key.find("/ns/");
            if (key.rfind("dev/", 0) != 0 || ns == std::string::npos || !key.ends_with("/media"))
                continue;
            // Cuts both ids out of the key. For "dev/A1/ns/B2/media", ns is 6, so the fguid is 2
            // characters from position 4, and the nguid is 18 - 6 - 4 - 6 = 2 characters from
            // position 10.
            if (Device* d = world_.device(key.substr(4, ns - 4)))
                for (auto& n : d->namespaces)
                    if (n.nguid == key.substr(ns + 4, key.size() - ns - 4 - 6))
                        target = &n;
        }
        if (!target)
            return refusal(bsd + " is not a whole container disk of this host");
        // The last check before anything is deleted, so a refused format leaves the namespace and
        // its files as they were.
        for (const Volume& v : target->volumes)
            if (mounts_.count({hostid, v.uuid}))
                return refusal(bsd + " has a mounted volume: " + v.name);
        // The old file systems are gone with their files; the new one waits for the claims.
        std::error_code ec;
        // The uuids name the media folders and the userUnmounted_ entries, so this loop has to run
        // before the volume list is cleared.
        for (const Volume& v : target->volumes) {
            fs::remove_all(fs::path(options_.root) / "media" / target->nguid / v.uuid, ec);
            for (const Host& h : world_.hosts)
                userUnmounted_.erase({h.hostid, v.uuid});
        }
        target->volumes.clear();
        const Volume fresh{name, volumeKind(type), freshUuid()};
        // The namespace stays without volumes until releaseFormattedLocked moves this one in.
        // Formatting again before that replaces the waiting volume, so the latest format wins.
        formatted_[target->nguid] = fresh;
        saveLocked();
        refreshLocked();
        return {{"result", 0}, {"bsd", bsd}, {"uuid", fresh.uuid}};
    }
    if (op == "disk.icon") {
        const std::string volume = req.value("volume", "");
        const std::string icon = req.value("icon", "");
        std::string mountPoint;
        // Volume names need not be unique: only volumes mounted on this host count, and a later
        // match replaces an earlier one.
        for (const auto& d : world_.devices)
            for (const auto& n : d.namespaces)
                for (const auto& v : n.volumes)
                    if (v.name == volume)
                        if (auto m = mounts_.find({hostid, v.uuid}); m != mounts_.end())
                            mountPoint = m->second;
        if (volume.empty() || mountPoint.empty())
            return refusal("no mounted volume named \"" + volume + "\" on this host");
        std::error_code ec;
        if (!fs::is_regular_file(icon, ec))
            return refusal("no icon file at " + icon);
        // Whole or not at all: copied beside its place, then renamed into it.
        const fs::path target = fs::path(mountPoint) / ".VolumeIcon.icns";
        const fs::path partial = fs::path(mountPoint) / ".VolumeIcon.icns.partial";
        // Overwriting lets a partial file left by an interrupted run be replaced instead of
        // blocking the copy.
        if (!fs::copy_file(icon, partial, fs::copy_options::overwrite_existing, ec) || ec) {
            fs::remove(partial, ec);
            return refusal("cannot write the icon into " + mountPoint);
        }
        // Both paths lie in the same folder, so the rename replaces an existing icon in one step
        // and readers never see half a file.
        fs::rename(partial, target, ec);
        if (ec) {
            fs::remove(partial, ec);
            return refusal("cannot write the icon into " + mountPoint);
        }
        return {{"result", 0}, {"path", target.string()}};
    }
    return refusal("unknown disk command: " + op);
}

}  // namespace sim
