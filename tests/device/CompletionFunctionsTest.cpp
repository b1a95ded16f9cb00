// The nine completion functions as the library calls them, from a queue of their own: every
// failure status and the error and line it gives, and the caller's completion once, on the
// driver client's queue.
#include "device/RoadFixture.h"

#include "device/AsyncData.h"
#include "device/ContainerOpData.h"
#include "device/FormatsData.h"
#include "device/HandoffData.h"
#include "device/KeyBackupData.h"
#include "device/LogPageData.h"
#include "device/ResourceData.h"
#include "device/SignData.h"
#include "device/UpdateFirmwareData.h"
#include "driver/nvme_status.h"

#include <fmt/format.h>

using quiven::AsyncData;
using quiven::ContainerOp;
using quiven::ControllerLog;
using quiven::DriverError;
using quiven::FormatsData;
using quiven::HandoffArguments;
using quiven::HandoffData;
using quiven::KeyBackupData;
using quiven::LocalizedError;
using quiven::LogPageData;
using quiven::ResourceData;
using quiven::SignData;
using quiven::UpdateFirmwareData;
using Error = std::optional<quiven::LocalizedError>;

namespace {

// Drives the completion functions by name, so that one table can hold what is expected of each and
// one loop can check them all.
class CompletionFunctions : public RoadFixture {
protected:
    void SetUp() override { startRoad(); }

    // Runs the kind's completion function with the status; what its caller heard.
    Heard<bool> fail(const std::string& kind, uint16_t status)
    {
        // The context types hand their callers different data, so errorOnly takes the first
        // argument as auto, drops it and passes on just the error. asyncDone's completion has no
        // data argument, so its branch wraps errorOnly and supplies a 0 in its place.
        auto c = caller<bool>();
        auto self = client;
        auto errorOnly = [f = c.template completion<bool, Error>()](auto, Error e) { f(true, std::move(e)); };
        if (kind == "signDone")
            complete(std::make_shared<SignData>(self, std::vector<uint8_t>(32, 1), "h.c", errorOnly), quiven::signDone, 0, status);
        else if (kind == "keyBackupDone")
            complete(std::make_shared<KeyBackupData>(self, errorOnly), quiven::keyBackupDone, 0, status);
        else if (kind == "formatsDone")
            complete(std::make_shared<FormatsData>(self, errorOnly), quiven::formatsDone, 0, status);
        else if (kind == "logPageDone")
            complete(std::make_shared<LogPageData>(ControllerLog::forRead(0xC2), self, 4096, errorOnly), quiven::logPageDone, 0,
                     status);
        else if (kind == "updateFirmwareDone")
            complete(std::make_shared<UpdateFirmwareData>(self, errorOnly), quiven::updateFirmwareDone, 0, status);
        else if (kind == "asyncDone")
            complete(std::make_shared<AsyncData>(self, [errorOnly](Error e) { errorOnly(0, std::move(e)); }), quiven::asyncDone,
                     0, status);
        else if (kind == "rmDone")
            complete(std::make_shared<ResourceData>(self, 4096, errorOnly), quiven::rmDone, 0, status);
        else if (kind == "handoffOpDone")
            complete(std::make_shared<HandoffData>(self, HandoffArguments{}, errorOnly), quiven::handoffOpDone, 0, status);
        else if (kind == "containerOpDone")
            complete(quiven::makeContainerOpData(self, ContainerOp::attach, containerGUID(), errorOnly), quiven::containerOpDone, 0,
                     status);
        // A name that matches no branch starts nothing, so there would be no completion to wait
        // for. The names in kKinds must match the strings above exactly.
        return c.wait();
    }
};

// One kind: its failure line ({word} the status word, {text} its status text) and the errors of
// "incorrect password", "secure enclave unavailable" and "missing key data".
struct Kind {
    // Selects the branch in fail and labels the trace. It need not be the name in the log line:
    // keyBackupDone logs as keyBackupRestoreDone.
    const char* name;
    // A fmt format string. A row may use word, text or both, since fmt ignores named arguments
    // that a string does not mention.
    const char* line;
    // The errors expected for status type 7 with codes 9, 7 and 6, in that order.
    DriverError at79, at77, at76;
};

// Seven kinds pass type and code on unchanged as a connectionError. asyncDone turns 9 and 7 into
// errors of their own but leaves 6 alone; containerOpDone turns all three. The container row's
// line says attach because fail builds its context with that operation.
const Kind kKinds[] = {
    {"signDone", "signDone: error 0x{word:x}", DriverError::connectionError(7, 9), DriverError::connectionError(7, 7),
     DriverError::connectionError(7, 6)},
    {"keyBackupDone", "keyBackupRestoreDone: error 0x{word:x}", DriverError::connectionError(7, 9),
     DriverError::connectionError(7, 7), DriverError::connectionError(7, 6)},
    {"formatsDone", "formatsDone: error 0x{word:x}", DriverError::connectionError(7, 9),
     DriverError::connectionError(7, 7), DriverError::connectionError(7, 6)},
    {"logPageDone", "logPageDone: lid 0xc2 error 0x{word:x}", DriverError::connectionError(7, 9),
     DriverError::connectionError(7, 7), DriverError::connectionError(7, 6)},
    {"updateFirmwareDone", "firmware update error: {text}", DriverError::connectionError(7, 9),
     DriverError::connectionError(7, 7), DriverError::connectionError(7, 6)},
    {"asyncDone", "async error: 0x{word:x}: {text}", DriverError::incorrectPassword, DriverError::secureEnclaveLockout,
     DriverError::connectionError(7, 6)},
    {"rmDone", "rmDone: error 0x{word:x}", DriverError::connectionError(7, 9), DriverError::connectionError(7, 7),
     DriverError::connectionError(7, 6)},
    {"handoffOpDone", "handoffOpDone: handoff error: {text}", DriverError::connectionError(7, 9),
     DriverError::connectionError(7, 7), DriverError::connectionError(7, 6)},
    {"containerOpDone", "containerOpDone(attach): error 0x{word:x}", DriverError::incorrectPassword,
     DriverError::secureEnclaveLockout, DriverError::missingKeyData},
};

TEST_F(CompletionFunctions, EveryFailureGivesItsErrorAndLine)
{
    // Nine kinds with five statuses each make 45 runs. The last two statuses have no column in the
    // table because their errors are the same for every kind.
    for (const Kind& kind : kKinds) {
        // 0x0e0a is the library's own "generic application error", a command it could not set up.
        const std::pair<uint16_t, DriverError> statuses[] = {{nvmeStatus(7, 9), kind.at79},
                                                             {nvmeStatus(7, 7), kind.at77},
                                                             {nvmeStatus(7, 6), kind.at76},
                                                             {NVME_STATUS_APP_ERROR, DriverError::connectionError(7, 5)},
                                                             {nvmeStatus(2, 0x86), DriverError::connectionError(2, 0x86)}};
        // A status word holds type and code above its lowest bit: 0x0e0a shifted right by one is
        // 0x705, type 7 and code 5, hence connectionError(7, 5).
        for (const auto& [status, expected] : statuses) {
            SCOPED_TRACE(fmt::format("{} 0x{:x}", kind.name, status));
            // Some lines carry only the status text and not the word. Without clearing, a line
            // left by an earlier status with the same text could satisfy the check below.
            log.clear();
            Heard<bool> heard = fail(kind.name, status);
            // An assertion rather than an expectation, because the next lines dereference the
            // error.
            ASSERT_TRUE(heard.error);
            EXPECT_TRUE(heard.error->is(expected)) << heard.error->code() << ": " << heard.error->localizedDescription();
            EXPECT_TRUE(heard.onQueue);
            // The pattern comes from the table at run time, so fmt::runtime is needed to get past
            // fmt's compile-time check. For signDone and 0x0e0a the line becomes "signDone: error
            // 0xe0a"; {word:x} prints no leading zero.
            const std::string line =
                fmt::format(fmt::runtime(kind.line), fmt::arg("word", status),
                            fmt::arg("text", nvme_status_strerror(nvme_status_sct(status), nvme_status_sc(status))));
            EXPECT_TRUE(logged(line)) << line;
        }
    }
}

TEST_F(CompletionFunctions, AFirmwareImageAwaitingTheSubsystemResetIsSuccess)
{
    // Type 1 with code 0x10 is not zero and still counts as success: the caller hears no error,
    // and only the log line tells it from a plain 0.
    for (auto [status, line] : {std::pair{nvmeStatus(1, 0x10), "firmware update done (awaiting nssr)"},
                                std::pair{uint16_t{0}, "firmware update done"}}) {
        auto c = caller<std::string>();
        complete(std::make_shared<UpdateFirmwareData>(client, c.completion<std::string, Error>()), quiven::updateFirmwareDone, 0,
                 status);
        Heard<std::string> heard = c.wait();
        EXPECT_EQ(heard.error.has_value(), false) << line;
        // The caller's result is the GUID of the device, although the command itself was completed
        // with a result of 0.
        EXPECT_EQ(heard.result, kDorvex);
        EXPECT_TRUE(logged(line));
    }
    // The device GUID comes with a failure too.
    auto c = caller<std::string>();
    // The same status type as the awaiting-reset case but another code, 0x07, so the exception for
    // 0x10 does not cover it. The GUID is expected all the same, which lets a caller tell which
    // device the failure belongs to.
    complete(std::make_shared<UpdateFirmwareData>(client, c.completion<std::string, Error>()), quiven::updateFirmwareDone, 0,
             nvmeStatus(1, 0x07));
    EXPECT_EQ(c.wait().result, kDorvex);
}

}  // namespace
