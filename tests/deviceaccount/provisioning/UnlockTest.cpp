// Unlocking a project on the stand-in: the redeem before the unlock, the challenge the device
// verifies, the progress model's texts and values, the failures of each step, the retry that
// reuses the window, the window's close after a success, and no signature in any log.
#include "ProvisioningFixture.h"

#include "passkey/CreatePasskeyViewModel.h"
#include "platform/combine/AnyCancellable.h"
#include "platform/dispatch/Dispatch.h"

#include "support/ProcessEventsUntil.h"

using nlohmann::json;
using quiven::CreatePasskeyViewModel;
using Case = quiven::ProvisioningServiceError::Case;

namespace {

// Records every comment and progress value the view model publishes, in one list, so that a test
// can compare their exact order. Windows go to a RecordingPresenter, which opens nothing on
// screen.
class Unlock : public ProvisioningFixture {
protected:
    void SetUp() override
    {
        ProvisioningFixture::SetUp();
        quiven::ProvisioningService::setProgressPresenter(presenter);
        CreatePasskeyViewModel& model = *service->createPasskeyViewModel();
        watched.push_back(model.commentPublisher().sink([this](const std::string& c) { seen.push_back("comment " + c); }));
        watched.push_back(model.progressPublisher().sink([this](double p) { seen.push_back("progress " + std::to_string(int(p))); }));
        // Drops anything delivered while subscribing, so the list starts with what the test itself
        // causes.
        seen.clear();
    }
    // Brings the device to the state an unlock starts from: provisioned, with the project on it.
    // Both records are cleared afterwards, so indexes such as at(0) and the command counts refer
    // to the unlock alone.
    void prepare()
    {
        ASSERT_TRUE(await(service->provisionDevice(dorvex)));
        ASSERT_TRUE(await(service->createProjectOnDevice(dorvex, projectId, orgId)));
        harness->requests().clear();
        seen.clear();
    }
    // An empty project stands for the test's own projectId; a test passes another text to try a
    // bad id.
    Result unlock(bool withProgress = true, std::string project = "")
    {
        return await(service->unlockProjectOnDevice(dorvex, project.empty() ? projectId : project, withProgress));
    }
    // Looks at the first project on the device, and at(0) throws when there is none, so call it
    // only after the project has been created there.
    bool locked() { return deviceState(dorvex)["projects"].at(0)["locked"]; }
    // The project commands of the stand-in since the record was cleared, by their NSSF.
    std::vector<uint32_t> projectCommands()
    {
        std::vector<uint32_t> out;
        // Keeps the low byte of the first command word: 0xF0000001 becomes 1, the redeem, and
        // 0xF0000002 becomes 2, the unlock.
        for (const auto& r : harness->requests().all())
            if (r.opcode == 0x81)
                out.push_back(r.cdw[0] & 0xFF);
        return out;
    }
    static bool waitUntil(const std::function<bool()>& condition) { return quiven::test::processEventsUntil(condition); }
    CreatePasskeyViewModel& model() { return *service->createPasskeyViewModel(); }

    // The service's presenter is a static setting, so SetUp installs this one for each test and
    // the base TearDown sets it back to null.
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::vector<platform::combine::AnyCancellable> watched;
    std::vector<std::string> seen;
};

// The base setup still creates the organisation and the project while signed in, then signs out
// because of this override.
class UnlockSignedOut : public Unlock {
protected:
    bool signedIn() const override { return false; }
};

}  // namespace

// Follows one successful unlock from the device commands through the progress texts to the
// window's close, then unlocks again without progress to show what is reused.
TEST_F(Unlock, RedeemThenTheSignedChallengeUnlocksAndTheWindowCloses)
{
    prepare();
    // Checked first, so that the later "not locked" proves a change and not a project that was
    // open from the start.
    ASSERT_TRUE(locked());
    auto unlocked = unlock();
    ASSERT_TRUE(unlocked) << refusalText(unlocked);
    EXPECT_FALSE(locked()) << "the device verified the 16 GUID bytes";
    EXPECT_EQ(projectCommands(), (std::vector<uint32_t>{1, 2})) << "redeem, then unlock";

    const auto redeem = documents(0x81, 0xF0000001u).at(0);
    const auto sent = documents(0x81, 0xF0000002u).at(0);
    std::vector<std::string> keys;
    for (auto& [k, v] : sent.items())
        keys.push_back(k);
    // Compares the order of the keys as well as their names, which works because documents()
    // parses into ordered_json.
    EXPECT_EQ(keys, (std::vector<std::string>{"uid", "projid", "pass_sig", "xbytes", "ybytes"}));
    EXPECT_EQ(sent["uid"], userId);
    EXPECT_EQ(sent["projid"], projectId);
    // The unlock must carry the same public key coordinates that the redeem presented.
    EXPECT_EQ(sent["xbytes"], redeem["xbytes"]);
    EXPECT_EQ(sent["ybytes"], redeem["ybytes"]);
    EXPECT_EQ(redeem["curve"], "P-256");

    EXPECT_EQ(model().title(), "Unlocking Project");
    // The first comment appears twice: once with 10, and again with 30. Progress values are cut to
    // whole numbers before they are recorded.
    EXPECT_EQ(seen, (std::vector<std::string>{"comment Requesting project passkey...", "progress 10",
                                              "comment Requesting project passkey...", "progress 30",
                                              "comment Unlocking project ...", "progress 70",
                                              "comment Project unlocked.", "progress 100"}));
    // Success does not change the state; the text and the value of 100 are what show it.
    EXPECT_EQ(model().state(), CreatePasskeyViewModel::State::inProgress());

    ASSERT_EQ(presenter->opened.size(), 1u);
    EXPECT_EQ(presenter->models[0], service->createPasskeyViewModel());
    // The close comes later, through the event loop. Nothing has processed events since the unlock
    // returned, so the window is still open here and the next line has to wait for it.
    EXPECT_FALSE(presenter->opened[0]->closed) << "it stays up a while with the success";
    EXPECT_TRUE(waitUntil([&] { return presenter->opened[0]->closed; }));
    EXPECT_FALSE(service->progressWindow());

    // The challenge is the project's GUID: the same signature each time, and nothing logs it.
    EXPECT_TRUE(await(service->unlockProjectOnDevice(dorvex, projectId, false)));
    // The request record was not cleared between the two unlocks, so the second unlock document is
    // at index 1.
    EXPECT_EQ(documents(0x81, 0xF0000002u).at(1)["pass_sig"].is_string(), true);
    EXPECT_EQ(presenter->opened.size(), 1u) << "no window without progress";
    for (const auto& record : log.records()) {
        for (const auto& doc : {sent, documents(0x81, 0xF0000001u).at(0)}) {
            for (const char* secret : {"pass_sig", "claim"}) {
                // Not every document has both fields, so each is looked up only where it exists.
                // Its text must not occur in any log message.
                if (doc.contains(secret)) {
                    EXPECT_EQ(record.message.find(doc[secret].get<std::string>()), std::string::npos) << record.message;
                }
            }
        }
    }
    EXPECT_EQ(requests(kGenerateRoute).size(), 1u) << "the stored Kelvora serves the second unlock";
}

// Covers a refused redeem, then a retry from the view model after the cause has been removed, and
// last a new unlock once the window has closed.
TEST_F(Unlock, AFailedRedeemSendsNoUnlockAndRetryReusesTheWindow)
{
    // The project is not on the device: the claim names no project of it.
    ASSERT_TRUE(await(service->provisionDevice(dorvex)));
    harness->requests().clear();
    auto failed = unlock();
    // serviceError gives null for a success or for another error type, so this check must come
    // before the pointer is used.
    ASSERT_TRUE(serviceError(failed));
    EXPECT_EQ(serviceError(failed)->kind(), Case::unlockingProjectFailed);
    const std::string text = failed.error().localizedDescription();
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("Failed to unlock project: ", 0), 0u) << text;
    EXPECT_EQ(projectCommands(), (std::vector<uint32_t>{1})) << "no unlock after a failed redeem";
    EXPECT_EQ(model().progress(), 100.0);
    EXPECT_EQ(model().state(), CreatePasskeyViewModel::State::failed(text));
    ASSERT_EQ(presenter->opened.size(), 1u);
    EXPECT_FALSE(presenter->opened[0]->closed) << "a failure leaves the window up";

    // With the project made, the retry succeeds in the same window.
    ASSERT_TRUE(await(service->createProjectOnDevice(dorvex, projectId, orgId)));
    seen.clear();
    // The retry resets the model at once but does its work later on the event loop. That is why
    // the state and the 0 can be checked directly, while the unlock and the close have to be
    // waited for.
    model().retry();
    EXPECT_EQ(model().state(), CreatePasskeyViewModel::State::inProgress());
    EXPECT_EQ(model().progress(), 0.0);
    EXPECT_TRUE(waitUntil([&] { return !locked(); }));
    EXPECT_TRUE(waitUntil([&] { return presenter->opened[0]->closed; }));
    EXPECT_EQ(presenter->opened.size(), 1u);
    // Guards the three indexes below. The leading "progress 0" is the retry's own reset; the steps
    // after it are those of an unlock with progress.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "progress 0");
    EXPECT_EQ(seen[1], "comment Requesting project passkey...");
    EXPECT_EQ(seen[2], "progress 10");

    // The next unlock with progress makes a new window.
    EXPECT_TRUE(unlock());
    EXPECT_EQ(presenter->opened.size(), 2u);
}

TEST_F(Unlock, WithoutProgressTheModelStillMovesAndAMalformedIdFailsFirst)
{
    prepare();
    auto malformed = unlock(false, "not-a-guid");
    ASSERT_TRUE(serviceError(malformed));
    EXPECT_EQ(serviceError(malformed)->kind(), Case::decodingProjectId);
    EXPECT_EQ(model().state(), CreatePasskeyViewModel::State::failed("Failed to decode Project"));
    // The id is rejected before any step is announced, so the jump to 100 is the only thing
    // published.
    EXPECT_EQ(seen, (std::vector<std::string>{"progress 100"}));
    EXPECT_TRUE(requests(kGenerateRoute).empty());
    EXPECT_EQ(deviceCommands(), 0u);

    seen.clear();
    ASSERT_TRUE(unlock(false));
    // Without a window the step at 10 is missing and the sequence begins at 30; the rest matches
    // an unlock with progress.
    EXPECT_EQ(seen, (std::vector<std::string>{"comment Requesting project passkey...", "progress 30",
                                              "comment Unlocking project ...", "progress 70",
                                              "comment Project unlocked.", "progress 100"}));
    EXPECT_TRUE(presenter->opened.empty());
}

// Both conditions fail here, the session and the id, so the reported error shows which one is
// tested first.
TEST_F(UnlockSignedOut, NotLoggedInComesBeforeTheProjectId)
{
    auto failed = unlock(true, "not-a-guid");
    ASSERT_TRUE(serviceError(failed));
    EXPECT_EQ(serviceError(failed)->kind(), Case::notLoggedIn);
    EXPECT_EQ(model().state(), CreatePasskeyViewModel::State::failed("Not logged in"));
    EXPECT_EQ(model().progress(), 100.0);
    EXPECT_EQ(deviceCommands(), 0u);
}

TEST_F(Unlock, ARetryAfterTheServiceHasGoneDoesNothing)
{
    // A failed unlock comes first so that the model has something to retry; it leaves the progress
    // at 100.
    auto failed = unlock(true, "not-a-guid");
    ASSERT_FALSE(failed);
    // This copy of the shared pointer keeps the model alive after the service is released.
    auto model = service->createPasskeyViewModel();
    service.reset();
    model->retry();
    bool ran = false;
    // Queued after the retry, so by the time this block has run, work the retry had put on the
    // main queue earlier has had its turn.
    platform::dispatch::Queue::main().async([&ran] { ran = true; });
    EXPECT_TRUE(waitUntil([&] { return ran; }));
    // A retry that had really run would have moved the value on from 0, to 10 or, on failure, to
    // 100.
    EXPECT_EQ(model->progress(), 0.0) << "nothing ran after the retry's own reset";
    EXPECT_EQ(deviceCommands(), 0u);
}

TEST_F(Unlock, AKelvoraThatCannotBeHadSendsNothingToTheDevice)
{
    prepare();
    // The next request for a Kelvora is answered with status 500. The key is needed before the
    // redeem, so the unlock must stop without a single device command and leave the project
    // locked.
    inject({{"route", "POST /projects/v1/project/*/auth/kelvora"}, {"kind", "status"}, {"status", 500},
            {"error_class", "InternalError"}});
    auto failed = unlock(false);
    ASSERT_TRUE(serviceError(failed));
    EXPECT_EQ(serviceError(failed)->kind(), Case::unlockingProjectFailed);
    const std::string text = failed.error().localizedDescription();
    EXPECT_EQ(text, "Failed to unlock project: " + serviceError(failed)->errorMessage());
    EXPECT_FALSE(serviceError(failed)->errorMessage().empty());
    EXPECT_EQ(model().state(), CreatePasskeyViewModel::State::failed(text));
    EXPECT_EQ(deviceCommands(), 0u);
    EXPECT_TRUE(locked());
}
