// Hand-overs between this host and a second host that the stand-in plays: the desktop model with
// a container of each kind the tests move, the hand-over manager and the user interface played
// by doubles that record what they are asked, the volume sounds counted, and the HANDOFF
// commands the device received.
#pragma once

#include "support/NoDisconnects.h"
#include "device/ContainerFixture.h"
#include "device/VolumeSounds.h"
#include "support/HandoffManagerDouble.h"
#include "logpages/JobInfo.h"

#include <atomic>
#include <mutex>

// The user interface: keeps every password request for the test to answer.
class PasswordDouble : public quiven::test::NoDisconnects {
public:
    // Only the newest completion is kept: a second request before take() replaces the first, while
    // asked still lists both. The lock lets the test thread read what the driver's side writes.
    void passwordEntryNeeded(quiven::StoragePasswordState, const std::string&, const std::string& nguid, bool,
                             PasswordCompletion completion) override
    {
        std::lock_guard l(m);
        asked.push_back(nguid);
        pending = std::move(completion);
    }
    void faultsReported(const std::string&, const std::optional<quiven::FaultDictionary>&) override {}

    size_t count()
    {
        std::lock_guard l(m);
        return asked.size();
    }
    // Leaves pending null, so one completion is handed out at most once. The result is null when
    // no request has come since the last call, so a test waits for count() first or checks what it
    // gets.
    PasswordCompletion take()
    {
        std::lock_guard l(m);
        return std::exchange(pending, nullptr);
    }

    std::mutex m;
    std::vector<std::string> asked;
    PasswordCompletion pending;
};

// A test starts a job with startFromTwo(), answers through ui or manager where the job needs it,
// waits in doneJob() for its final status, then checks the commands sent and who holds the
// container.
class HandoffFixture : public ContainerFixture {
protected:
    static constexpr const char* kPassword = "Tr0ub4dor&3";
    static constexpr const char* kTwo = "HOST-TWO";
    static constexpr uint16_t kNotify = 0x708, kConfirm = 0x709, kEject = 0x70A, kAccept = 0x70B;
    // The order gives the values, from opStart = 0 to opBusy = 7, which handoff() compares with
    // the command's low byte. An entry inserted in the middle would shift those after it.
    enum SubOp : uint32_t { opStart, opNotify, opConfirm, opDecline, opEject, opAccept, opKill, opBusy };

    void SetUp() override
    {
        startContainers({{{"name", "Mine"}, {"size", 1000000000000}, {"attached", {"self"}},
                          {"volumes", {{{"name", "Mine"}, {"kind", "apfs"}}}}},
                         {{"name", "Held"}, {"size", 1000000000000}, {"attached", {"self"}},
                          {"volumes", {{{"name", "Held"}, {"kind", "apfs"}, {"busy", true}}}}},
                         {{"name", "Theirs"}, {"size", 1000000000000}, {"pwd", 1}, {"password", kPassword},
                          {"attached", Json::array()}, {"volumes", {{{"name", "Theirs"}, {"kind", "apfs"}}}}}},
                        2);
        self = platform::iokit::defaultHostId();
        ASSERT_FALSE(harness->addScriptedHost(kDorvex, kTwo, "studio", 2, "confirm").contains("error"));
        // "Theirs" starts attached to no host, so this makes the second host its holder. The
        // default of -1 makes a reply without a result fail instead of passing as 0.
        ASSERT_EQ(harness->control({{"op", "attach"}, {"device", kDorvex}, {"nsid", nsid("Theirs")}, {"host", kTwo}})
                      .value("result", -1),
                  0);
        ASSERT_FALSE(refreshPage());
        driver->manager = manager;
        driver->ui = ui;
        // Short enough that a test sees several busy reports quickly: a wait of 80 ms spans four
        // intervals.
        driver->onQueue([&] { client->setHandoffBusyInterval(std::chrono::milliseconds(20)); });
        quiven::VolumeSounds::bind([this] { ++mounts; }, [this] { ++unmounts; });
        // Comes last, so that the commands sent during the setup are not among those a test
        // counts.
        harness->requests().clear();
    }
    void TearDown() override
    {
        // The bound handlers capture this fixture and must be gone before it is.
        quiven::VolumeSounds::bind(nullptr, nullptr);
        // Kept confirm answers own the device client.
        manager->read([&] { manager->held.clear(); return 0; });
        // The returned completion is dropped unanswered, which releases whatever it holds before
        // the base class tears down.
        ui->take();
        ContainerFixture::TearDown();
    }

    static std::function<bool(const sim::RequestRecord&)> handoff(uint32_t subop)
    {
        // Only the low byte of cdw[1] is the sub-operation, so other bits there don't disturb the
        // match. subop is captured by value because the predicate outlives this call.
        return [subop](const sim::RequestRecord& r) { return r.opcode == 0xD1 && (r.cdw[1] & 0xFF) == subop; };
    }
    size_t sentCount(uint32_t subop) { return sent(handoff(subop)).size(); }
    // The job as the device lists it, once it is done.
    Json doneJob(uint32_t jobid)
    {
        // Null means not found yet. On a time-out the expectation fails with the job id and null
        // is returned, so the caller's own check of "stat" fails too.
        Json found;
        EXPECT_TRUE(driver->waitFor([&] {
            for (const auto& j : harness->jobs(kDorvex))
                if (j["jobid"] == jobid && j.contains("done"))
                    found = j;
            return !found.is_null();
        })) << jobid;
        return found;
    }
    uint32_t startFromTwo(const std::string& container, const std::string& type, const std::string& time = "")
    {
        // Used only to word the failure message; the direction of the job follows from type.
        const bool twoGives = type == "push" || type == "share";
        Json started = harness->startHandoff(kDorvex, kTwo, self, nsid(container), type, time);
        EXPECT_EQ(started.value("result", -1), 0) << started.dump() << (twoGives ? " (gives)" : "");
        return started.value("jobid", 0u);
    }
    void injectPage(uint8_t lid, const std::string& text) { inject({{"type", "page"}, {"lid", lid}, {"text", text}}); }
    // The event only names the log page, so a test injects the page's text first, for the client
    // to find when it reads the page.
    void injectEvent(uint16_t code, uint8_t lid) { inject({{"type", "event"}, {"code", code}, {"lid", lid}, {"cntlid", 1}}); }
    bool waitLogged(const std::string& text)
    {
        // Polls until the text appears, for messages that follow an event at some later time;
        // logged() alone checks just once.
        return driver->waitFor([&] { return logged(text); });
    }
    Json attachedTo(const std::string& name) { return container(name)["attached"]; }

    std::string self;
    std::shared_ptr<ManagerDouble> manager = std::make_shared<ManagerDouble>();
    std::shared_ptr<PasswordDouble> ui = std::make_shared<PasswordDouble>();
    std::atomic<int> mounts{0}, unmounts{0};
};
