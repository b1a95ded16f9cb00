// A test's way to the stand-in device as the driver path reaches it: the user client of one
// device opened through the IOKit stand-in, and admin commands sent through selector 4 and
// waited for.
#pragma once

#include "platform/iokit/user_client_request.h"
#include "platform/iokit/IOKit.h"
#include "sim/commands/Layouts.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

class DeviceClient {
public:
    struct Completion {
        uint32_t cdw0 = 0;
        uint16_t status = 0;
    };

    // Opens the user client of the device with this fguid and calls UC_METHOD_OPEN; ok() tells.
    explicit DeviceClient(const std::string& fguid)
    {
        using namespace platform::iokit;
        io_iterator_t it = 0;
        IOServiceGetMatchingServices(kIOMainPortDefault, IOServiceMatching("quivenDevice"), &it);
        while (io_object_t s = IOIteratorNext(it)) {
            if (!connect_ && IORegistryEntryCreateCFProperty(s, "fguid") == nlohmann::json(fguid))
                IOServiceOpen(s, mach_task_self(), 0, &connect_);
            IOObjectRelease(s);
        }
        IOObjectRelease(it);
        if (connect_ && IOConnectCallScalarMethod(connect_, 0, nullptr, 0, nullptr, nullptr) != kIOReturnSuccess) {
            IOServiceClose(connect_);
            connect_ = 0;
        }
        port_ = IONotificationPortCreate(kIOMainPortDefault);
        IONotificationPortSetDispatchQueue(port_, queue_);
    }
    ~DeviceClient()
    {
        if (connect_)
            platform::iokit::IOServiceClose(connect_);
        platform::iokit::IONotificationPortDestroy(port_);
    }
    bool ok() const { return connect_ != 0; }

    // Runs one admin command with data from the device into `data` on controller cntlid; nullopt
    // when the submission is refused or no completion comes within ten seconds.
    std::optional<Completion> admin(uint16_t cntlid, const nvme_sqe& sqe, std::span<uint8_t> data)
    {
        return call(4, cntlid, sqe, data);
    }
    // A container's authentication (selector 5) with the password document, then its import
    // (selector 6), as the driver sends them; the device's status of each.
    std::optional<Completion> authenticate(uint16_t cntlid, uint32_t nsid, const nlohmann::json& document)
    {
        nvme_sqe sqe{};
        sqe.nsid = nsid;
        std::string text = document.dump();
        std::vector<uint8_t> data(text.begin(), text.end());
        data.push_back(0);
        return call(5, cntlid, sqe, data);
    }
    std::optional<Completion> importContainer(uint16_t cntlid, uint32_t nsid)
    {
        nvme_sqe sqe{};
        sqe.nsid = nsid;
        return call(6, cntlid, sqe, {});
    }
    // One asynchronous request of the selector; nullopt when the submission is refused or no
    // completion comes within ten seconds.
    std::optional<Completion> call(uint32_t selector, uint16_t cntlid, const nvme_sqe& sqe, std::span<uint8_t> data)
    {
        using namespace platform::iokit;
        driver_request r{};
        r.dr_cntlid = cntlid;
        r.dr_sqe = sqe;
        r.dr_data = reinterpret_cast<uint64_t>(data.data());
        r.dr_data_len = static_cast<uint32_t>(data.size());
        Pending& pending = pending_.emplace_back();  // kept until the end: a late completion finds it
        uint64_t ref[kOSAsyncRefCount] = {};
        ref[kIOAsyncCalloutFuncIndex] = reinterpret_cast<uint64_t>(&completed);
        ref[kIOAsyncCalloutRefconIndex] = reinterpret_cast<uint64_t>(&pending);
        if (IOConnectCallAsyncStructMethod(connect_, selector, IONotificationPortGetMachPort(port_), ref, kOSAsyncRefCount,
                                           &r, sizeof(r), nullptr, nullptr) != kIOReturnSuccess)
            return std::nullopt;
        std::unique_lock l(pending.m);
        if (!pending.cv.wait_for(l, std::chrono::seconds(10), [&] { return pending.done.has_value(); }))
            return std::nullopt;
        return pending.done;
    }

    // The register block of controller cntlid (selector 3), as a user client of version 3 reads it.
    std::optional<std::vector<uint8_t>> registers(uint16_t cntlid)
    {
        driver_request r{};
        r.dr_cntlid = cntlid;
        std::vector<uint8_t> regs(NVME_REGS_SIZE);
        size_t size = regs.size();
        if (platform::iokit::IOConnectCallStructMethod(connect_, 3, &r, sizeof r, regs.data(), &size) !=
            platform::iokit::kIOReturnSuccess)
            return std::nullopt;
        regs.resize(size);
        return regs;
    }

    // Writes the four-letter code into the subsystem reset register (selector 8); true when taken.
    bool reset(uint16_t cntlid, const char (&code)[5])
    {
        driver_request r{};
        r.dr_cntlid = cntlid;
        for (int i = 0; i < 4; ++i)
            r.dr_sqe.cdw10 |= uint32_t(uint8_t(code[i])) << (24 - 8 * i);
        size_t size = 0;
        return platform::iokit::IOConnectCallStructMethod(connect_, 8, &r, sizeof r, nullptr, &size) ==
               platform::iokit::kIOReturnSuccess;
    }

    // Identify Controller through controller cntlid.
    std::optional<std::vector<uint8_t>> identifyController(uint16_t cntlid)
    {
        nvme_sqe sqe{};
        sqe.opcode = NVME_OP_IDENTIFY;
        sqe.cdw10 = 1;
        std::vector<uint8_t> data(4096);
        auto c = admin(cntlid, sqe, data);
        if (!c || c->status != sim::nvme::kSuccess)
            return std::nullopt;
        return data;
    }

    // A whole log page read in pieces of `piece` bytes until a short one.
    std::optional<std::vector<uint8_t>> logPage(uint16_t cntlid, uint8_t lid, uint32_t piece = 16384)
    {
        std::vector<uint8_t> page, buffer(piece);
        for (uint64_t offset = 0;; offset += piece) {
            nvme_sqe sqe{};
            sqe.opcode = NVME_OP_GET_LOG_PG;
            uint32_t numd = piece / 4 - 1;
            sqe.cdw10 = lid | (numd & 0xFFFF) << 16;
            sqe.cdw11 = numd >> 16;
            sqe.cdw12 = static_cast<uint32_t>(offset);
            sqe.cdw13 = static_cast<uint32_t>(offset >> 32);
            auto c = admin(cntlid, sqe, buffer);
            if (!c || c->status != sim::nvme::kSuccess || c->cdw0 > piece)
                return std::nullopt;
            page.insert(page.end(), buffer.begin(), buffer.begin() + c->cdw0);
            if (c->cdw0 < piece)
                return page;
        }
    }

private:
    struct Pending {
        std::mutex m;
        std::condition_variable cv;
        std::optional<Completion> done;
    };
    static void completed(void* refcon, platform::iokit::IOReturn, void** args, uint32_t n)
    {
        auto* p = static_cast<Pending*>(refcon);
        std::lock_guard l(p->m);
        p->done = Completion{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(args[0])),
                             static_cast<uint16_t>(n > 1 ? reinterpret_cast<uintptr_t>(args[1]) : 0xFFFF)};
        p->cv.notify_all();
    }

    std::list<Pending> pending_;
    platform::iokit::io_connect_t connect_ = 0;
    platform::dispatch::Queue queue_{"test.device-client"};
    platform::iokit::IONotificationPortRef port_ = nullptr;
};
