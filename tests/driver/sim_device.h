// A device of the in-process stand-in with its user client open, the DiskArbitration double
// installed, and the completion of commands observed: how often the callback ran, on which
// queue, and whether the command had released its record by then.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver_op.h"
#include "iokit_da.h"
#include "platform/iokit/IOKit.h"
#include "platform/oslog/OSLog.h"
#include "sim/server/Harness.h"

// What one command reported.
struct Completion {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    uint32_t cdw0 = 0;
    uint16_t status = 0xFFFF;
    std::optional<platform::dispatch::Queue> queue;  // the command's queue, from its start
    bool released = false;                           // its record was released
    bool onQueue = false;                            // the callback ran on that queue
    bool releasedFirst = false;                      // ... after the release

    static void cb(void* ctx, uint32_t cdw0, uint16_t status);
    // Waits for the first call; false when none came within the time.
    bool wait(std::chrono::seconds timeout = std::chrono::seconds(20));
};

// A request as the pipeline submitted it.
struct Sent {
    uint32_t selector;
    uint8_t opcode;
    uint32_t nsid;
    uint32_t cdw10;
    std::string data;  // the text at the start of the data, when it has one
    bool operator==(const Sent&) const = default;
};

class SimDevice : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Changes the default scenario before the stand-in starts.
    virtual void adjust(nlohmann::json& scenario) {}
    // Commands use the platform's DiskArbitration rather than the double.
    virtual bool platformDiskArbitration() { return false; }

    // Sends the command through the fixture's connection and controller and waits for it.
    nlohmann::json state() { return harness->sim().state(); }
    nlohmann::json container(uint32_t nsid);
    nlohmann::json inject(nlohmann::json request);
    std::vector<Sent> sent();

    std::unique_ptr<sim::Harness> harness;
    std::string fguid;
    platform::iokit::io_connect_t con = 0;
    uint16_t cntlid = 1;
    platform::oslog::ScopedCapture log;
};
