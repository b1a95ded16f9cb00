/*
 * Turns the driver library's callback commands into blocking calls that hand back a status. A
 * command first goes through open(), which finds the device's service and its controller id by
 * fguid and keeps both in targets_ for later calls. Most commands then give the driver a Done on
 * their own stack and wait on it; the subsystem reset returns its result directly. The
 * constructors choose between an in-process harness and a socket, and whether harness_ is set
 * tells the other methods which of the two is in use.
 */
#include "SimDevices.h"

#include "driver/DriverInterface.h"
#include "platform/iokit/Transport.h"
#include "platform/oslog/OSLog.h"
#include "sim/cloud/Base64Url.h"

#include <openssl/sha.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace iok = platform::iokit;

namespace {

// Waits for a driver command's one callback.
struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool called = false;
    // Also what wait() returns when no callback comes within 20 seconds, so a caller that compares
    // with 0 sees a silent device as a failure.
    uint16_t status = 0xFFFF;

    static void cb(void* ctx, uint32_t, uint16_t status)
    {
        auto* d = static_cast<Done*>(ctx);
        std::lock_guard l(d->m);
        d->called = true;
        d->status = status;
        // Notified with the lock still held: the waiter owns this object on its stack and cannot
        // leave wait(), and so destroy the condition variable, before the lock is released.
        d->cv.notify_all();
    }
    uint16_t wait()
    {
        std::unique_lock l(m);
        // The predicate looks at called under the lock, so a callback that ran before wait() was
        // entered is not missed.
        return cv.wait_for(l, std::chrono::seconds(20), [&] { return called; }) ? status : 0xFFFF;
    }
};

}  // namespace

SimDevices::SimDevices()
{
    platform::oslog::setStoreDirectory("");
    harness_ = sim::Harness::start();
}

// harness_ stays null here, and state() then answers with the JSON given, a snapshot that does not
// follow later changes in the devices.
SimDevices::SimDevices(const std::string& socket, nlohmann::json state) : state_(std::move(state))
{
    platform::oslog::setStoreDirectory("");
    ::setenv("QUIVEN_SIM_SOCKET", socket.c_str(), 1);
    iok::IOResetDefaultConnection();
    iok::setTransportKind(iok::TransportKind::Socket);
}

SimDevices::~SimDevices()
{
    // Connections are closed before the harness that runs the devices goes away. A con of 0 was
    // never opened.
    for (auto& [f, t] : targets_)
        if (t.con)
            iok::IOServiceClose(t.con);
    if (!harness_)
        iok::IOResetDefaultConnection();
    harness_.reset();
}

std::string SimDevices::fguid(const std::string& platform)
{
    // state() returns by value, so the copy needs a name that outlives the loop over its "devices"
    // member.
    const nlohmann::json all = state();
    for (const auto& d : all["devices"])
        if (d["platform"] == platform)
            return d["fguid"];
    // Empty when no device has the platform; with several, the first one listed wins.
    return {};
}

SimDevices::Target SimDevices::open(const std::string& fguid)
{
    // The first lookup is kept for the life of the object, whatever it found.
    if (auto it = targets_.find(fguid); it != targets_.end())
        return it->second;
    Target t;
    const nlohmann::json all = state();
    for (const auto& d : all["devices"])
        if (d["fguid"] == fguid)
            for (const auto& p : d["ports"])
                if (p["state"] == "PS_QRUN" && !t.cntlid)
                    t.cntlid = p["cntlid"].get<uint16_t>();
    iok::io_iterator_t it = 0;
    iok::IOServiceGetMatchingServices(iok::kIOMainPortDefault, iok::IOServiceMatching("quivenDevice"), &it);
    // Runs to the end even after a match, because each service the iterator hands out has to be
    // released.
    while (iok::io_object_t s = iok::IOIteratorNext(it)) {
        if (!t.con && iok::IORegistryEntryCreateCFProperty(s, "fguid") == nlohmann::json(fguid))
            iok::IOServiceOpen(s, iok::mach_task_self(), 0, &t.con);
        iok::IOObjectRelease(s);
    }
    iok::IOObjectRelease(it);
    if (t.con)
        iok::IOConnectCallScalarMethod(t.con, 0, nullptr, 0, nullptr, nullptr);
    return targets_[fguid] = t;
}

std::string SimDevices::sign(const std::string& fguid, const nlohmann::json& claims)
{
    Target t = open(fguid);
    std::string input = sim::cloud::base64url(std::string(R"({"typ":"JWT","alg":"ES256"})")) + "." +
                        sim::cloud::base64url(claims.dump());
    // The 32-byte digest fills the start of a zeroed 4096-byte buffer, and the driver is given the
    // whole buffer.
    std::vector<uint8_t> in(4096, 0), out(4096, 0);
    SHA256(reinterpret_cast<const uint8_t*>(input.data()), input.size(), in.data());
    Done d;
    driver_cmd_get_auth_token(t.con, t.cntlid, in.data(), in.size(), out.data(), out.size(), Done::cb, &d);
    if (d.wait() != 0)
        return {};
    // An ES256 signature is 64 bytes, r and s of 32 each, so only that much of the output buffer
    // goes into the token.
    return input + "." + sim::cloud::base64url(std::span<const uint8_t>(out.data(), 64));
}

std::string SimDevices::idToken(const std::string& fguid, int64_t lifetime)
{
    using namespace std::chrono;
    int64_t now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    return sign(fguid, {{"sub", "qcsn_" + fguid}, {"exp", now + lifetime}});
}

uint16_t SimDevices::provision(const std::string& fguid, const std::string& x, const std::string& y,
                               const std::string& kguid, const std::string& orgId)
{
    Target t = open(fguid);
    Done d;
    driver_cmd_provision(t.con, t.cntlid, x.c_str(), y.c_str(), kguid.c_str(), orgId.c_str(), "P-256", Done::cb, &d);
    return d.wait();
}

uint16_t SimDevices::projectCreate(const std::string& fguid, const std::string& projid, const std::string& authkey)
{
    Target t = open(fguid);
    Done d;
    driver_cmd_project_create(t.con, t.cntlid, projid.c_str(), authkey.c_str(), Done::cb, &d);
    return d.wait();
}

uint16_t SimDevices::projectRedeem(const std::string& fguid, const std::string& x, const std::string& y,
                                   const std::string& claim)
{
    Target t = open(fguid);
    Done d;
    driver_cmd_project_redeem(t.con, t.cntlid, x.c_str(), y.c_str(), claim.c_str(), "P-256", Done::cb, &d);
    return d.wait();
}

uint16_t SimDevices::projectUnlock(const std::string& fguid, const std::string& projid, const std::string& passSig,
                                   const std::string& uid, const std::string& x, const std::string& y)
{
    Target t = open(fguid);
    Done d;
    driver_cmd_project_unlock(t.con, t.cntlid, projid.c_str(), passSig.c_str(), uid.c_str(), x.c_str(), y.c_str(),
                              Done::cb, &d);
    return d.wait();
}

uint16_t SimDevices::updateFirmware(const std::string& fguid, const std::string& path)
{
    Target t = open(fguid);
    Done d;
    // Returns once the update has been answered; the caller asks for subsystemReset() separately.
    driver_cmd_update_firmware({3, t.con}, {0, t.cntlid}, path.c_str(), Done::cb, &d);
    return d.wait();
}

int SimDevices::subsystemReset(const std::string& fguid)
{
    Target t = open(fguid);
    return driver_cmd_sync_request(t.con, t.cntlid, 0x4E564D65);  // "NVMe"
}
