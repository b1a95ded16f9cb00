// The onboarding manager's cloud-account steps: sign-in, registration of a new organisation
// (with the device's own authorisation when the cloud knows the device as a customer's), the
// wait for the e-mail confirmation, and the projects of the managed set-up plan.
#include "onboarding/OnboardingManager.h"

#include "account/UserAccountManager.h"
#include "deviceaccount/identity/DeviceIdentity.h"
#include "deviceaccount/registration/CloudRequestError.h"
#include "cloud/api/QuivenAPIService.h"
#include "cloud/models/CreateProjectRequestDTO.h"
#include "cloud/models/ProjectDTO.h"
#include "driverclient/CompletionAwaiter.h"
#include "driverclient/DriverClient.h"
#include "foundation/logger/Logger.h"
#include "onboarding/OnboardingPause.h"
#include "onboarding/UUIDText.h"
#include "onboarding/WipedText.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/TimeSource.h"

#include <algorithm>
#include <utility>

namespace quiven {

namespace {

using platform::dispatch::TimeBase;
using platform::dispatch::TimeSource;

// Shared by the project load and createProject(), so that both put a project into the offered list
// in the same form.
OnboardingProject projectOf(const ProjectDTO& record)
{
    return OnboardingProject{record.projectId, record.projectName, record.coverArtURI};
}

// A caller may pass no flag at all, as the default argument of checkEmailConfirmation() does; such
// a check counts as never cancelled.
bool cancelled(const OnboardingTask::CancelFlag& flag) { return flag && *flag; }

}  // namespace

// Read from the defaults on each call, so a changed setting takes effect with the next
// confirmation check. Integer and real values are both accepted; any other kind leaves the 0 that
// selects the default.
std::chrono::seconds OnboardingManager::confirmationTimeout()
{
    auto value = platform::defaults::Defaults::standard().object(confirmationTimeoutKey);
    double seconds = 0;
    if (value && value->integer())
        seconds = double(*value->integer());
    else if (value && value->real())
        seconds = *value->real();
    // Written as a negation so that NaN, which fails every comparison, also ends in the default.
    // The upper bound of 365 days keeps the cast below within int64_t. A stored 0.5 gives 30
    // minutes, while 90.7 is cut to 90 seconds.
    if (!(seconds >= 1) || seconds > 86400.0 * 365)
        return defaultConfirmationTimeout;
    return std::chrono::seconds(int64_t(seconds));
}

QCoro::Task<OnboardingManager::SignInResult> OnboardingManager::signIn(std::string email, std::string password)
{
    // Keeps the manager alive while the request is awaited, since the lines after it write
    // members. The manager must therefore be owned by a shared_ptr, or shared_from_this() throws.
    auto self = shared_from_this();
    setIsLoading(true);
    auto result = co_await userAccountManager_->signIn(std::move(email), std::move(password));
    if (!result) {
        isSignIn = false;
        setIsLoading(false);
        co_return std::unexpected(std::move(result.error()));
    }
    // This flag is plain and announces nothing itself, so it is set before the published writes:
    // an observer woken by one of them already reads the new value.
    isSignIn = true;
    setConfirmationEmailAddress("");
    setConfirmationEmailPassword("");
    setIsLoading(false);
    co_return SignInResult{};
}

QCoro::Task<OnboardingManager::RegisterResult> OnboardingManager::registerAccount(std::string email, std::string password,
                                                                                  ConsentsDTO consents,
                                                                                  std::string organizationName,
                                                                                  ContactNameDTO contactName)
{
    auto self = shared_from_this();
    setIsLoading(true);
    std::optional<std::string> deviceAuth;
    {
        // The nested state is published as a whole, so one field is changed through copy, edit and
        // write. Clearing it first keeps an earlier attempt's mark from surviving into this one.
        OnboardingDeviceSetupState state = deviceSetup();
        state.usedDeviceTokenForRegister = false;
        setDeviceSetup(state);
    }
    // Taken once, before the first wait: the whole authorisation exchange stays with this device
    // even if the queue moves on meanwhile.
    const std::optional<OnboardingDeviceContext> device = setupQueueDevice();
    if (device && dataSource_) {
        const std::vector<std::string> connected = dataSource_->connectedDevices();
        if (std::find(connected.begin(), connected.end(), device->fguid) != connected.end()) {
            // Best effort: any failure on the device's side leaves its authorisation out.
            auto signedToken = co_await dataSource_->getAuthTokenForCurrentDevice(device->fguid);
            // Two tokens are in play. The access token obtained below only reads the device's
            // cloud record; this signed one is what goes along with the enrolment, and only if
            // that record shows a customer registration.
            if (signedToken && !signedToken->empty()) {
                DeviceIdentity identity(device->fguid, dataSource_);
                auto access = co_await identity.getAccessToken();
                if (access) {
                    // The device's token goes with this one request only, never stored in the
                    // client for whichever request comes next.
                    auto record = co_await userAccountManager_->api().client().retrieveDevice(device->fguid, std::nullopt,
                                                                                             std::move(*access));
                    if (record && record->customerRegistrationTS) {
                        deviceAuth = *signedToken;
                        // Read again rather than reusing the copy from the start, because other
                        // fields may have changed during the waits and writing the old copy would
                        // undo that.
                        OnboardingDeviceSetupState state = deviceSetup();
                        state.usedDeviceTokenForRegister = true;
                        setDeviceSetup(state);
                    }
                }
            }
        }
    }
    // The e-mail and password are passed without a move because both are still needed after the
    // request; the remaining arguments are not.
    auto enrolled = co_await userAccountManager_->enrollOrganization(email, password, std::move(consents),
                                                                     std::move(organizationName), std::move(contactName),
                                                                     std::move(deviceAuth), std::nullopt, std::nullopt,
                                                                     std::nullopt, std::nullopt);
    if (!enrolled) {
        wipeText(password);
        isSignIn = false;
        setIsLoading(false);
        co_return std::unexpected(std::move(enrolled.error()));
    }
    isSignIn = true;
    setConfirmationEmailAddress(email);
    setConfirmationEmailPassword(password);
    // Must follow the setter above, which needs the text intact for the confirmation step.
    wipeText(password);
    setIsLoading(false);
    co_return RegisterResult{};
}

QCoro::Task<bool> OnboardingManager::checkEmailConfirmation(std::string email, bool retry, OnboardingTask::CancelFlag flag,
                                                            std::shared_ptr<OnboardingPauseWake> wake)
{
    auto self = shared_from_this();
    // Both halves of the sign-in must be there, and a check cancelled before it began sends no
    // request.
    if (email.empty() || confirmationEmailPassword().empty() || cancelled(flag))
        co_return false;
    // One clock serves the whole check: the deadline and later readings stay comparable even if
    // setTimeSource() installs another source during a wait.
    const std::shared_ptr<const TimeSource> source = timeSource_;
    // Without end the screen would poll the service for as long as it stays open.
    const std::chrono::nanoseconds giveUpAt = source->now(TimeBase::Continuous) + confirmationTimeout();
    while (true) {
        // The password is read anew for each attempt, since the member can be replaced during a
        // wait, while the address stays the one passed in. Success is reported even when the flag
        // was set during the request.
        const bool confirmed = co_await attemptConfirmationSignIn(email, confirmationEmailPassword());
        if (confirmed) {
            setConfirmationEmailAddress("");
            setConfirmationEmailPassword("");
            co_return true;
        }
        if (!retry || cancelled(flag))
            co_return false;
        // The deadline is tested before pausing, so the check never sleeps just to give up. With
        // the default 30 minutes and requests that took no time, attempts fall at 0, 4, 8 and so
        // on up to 1800 s; the next would be at 1804 s, so it stops.
        const std::chrono::nanoseconds next = source->now(TimeBase::Continuous) + OnboardingManager::confirmationPause;
        if (next > giveUpAt) {
            Logger::shared().log("The e-mail confirmation was not seen in time; the check has stopped.",
                                 LogCategory::onboarding);
            co_return false;
        }
        auto pause = pauseUntil(source, TimeBase::Continuous, next, wake);
        co_await pause;
        // Ending the pause early does not itself cancel: without the flag set, the loop simply
        // makes its next attempt sooner.
        if (cancelled(flag))
            co_return false;
    }
}

// Unlike signIn(), this leaves isSignIn, isLoading and the stored registration alone, so repeated
// polling does not keep withdrawing Back and Cancel, and a failed attempt can be retried.
QCoro::Task<bool> OnboardingManager::attemptConfirmationSignIn(std::string email, std::string password)
{
    auto self = shared_from_this();
    auto result = co_await userAccountManager_->signIn(std::move(email), std::move(password));
    co_return result.has_value();
}

namespace {

// Works on weak and copied data so that a slow request does not prolong the manager's life. The id
// and fguid record what the load was started for and are compared with the manager's state at the
// end. The flag must not be null here, as it is dereferenced directly.
QCoro::Task<void> runProjectLoad(std::weak_ptr<OnboardingManager> weak, OnboardingTask::CancelFlag flag, std::string id,
                                 std::optional<std::string> fguid)
{
    auto self = weak.lock();
    if (!self)
        co_return;
    std::shared_ptr<UserAccountManager> accounts = self->userAccountManager();
    // The manager is held only across the steps, never while a request waits.
    self.reset();
    std::vector<OnboardingProject> projects;
    // Means that the load was not cut short, not that every request succeeded: a failed account or
    // listing request still publishes an empty list, and a project whose record cannot be read is
    // left out.
    bool complete = !*flag && accounts;
    if (complete) {
        auto account = co_await accounts->authorizedAccount();
        // A load cancelled meanwhile asks the cloud nothing more.
        if (*flag)
            complete = false;
        else if (account) {
            auto ids = co_await accounts->api().client().listProjects(account->orgId());
            if (ids) {
                for (const std::string& projectId : *ids) {
                    // Tested before each project's request; the partial list gathered so far is
                    // then discarded.
                    if (*flag) {
                        complete = false;
                        break;
                    }
                    auto record = co_await accounts->api().client().getProject(projectId);
                    if (record)
                        projects.push_back(projectOf(*record));
                }
            }
        }
    }
    self = weak.lock();
    if (!self)
        co_return;
    // Applying comes before finishing because finishProjectLoading() clears the identity that
    // applyLoadedProjects() checks.
    if (complete && !*flag)
        self->applyLoadedProjects(std::move(projects), fguid, id);
    self->finishProjectLoading(id);
}

}  // namespace

// Empties the offered list at once, so projects loaded for another device are not shown while the
// new load runs. Without a current device it stays empty and no load starts.
void OnboardingManager::loadProjects()
{
    cancelProjectLoading();
    const std::optional<OnboardingDeviceContext> device = setupQueueDevice();
    // Copied after the cancellation above, so its loading mark is already false on the path
    // without a device.
    OnboardingProjectsState state = projects();
    state.items.clear();
    if (!device) {
        setProjects(state);
        return;
    }
    const std::string id = newUUIDText();
    projectLoadingID = id;
    state.isLoading = true;
    setProjects(state);
    OnboardingTask task;
    // Taken before the task moves into the member, so the load watches the flag of the very task
    // that cancelProjectLoading() cancels.
    OnboardingTask::CancelFlag flag = task.flag();
    projectLoadingTask = std::move(task);
    // The body runs up to its first request before it is stored: it finds its task in place.
    projectLoadingTask->setTask(runProjectLoad(weak_from_this(), flag, id, device->fguid));
}

void OnboardingManager::cancelProjectLoading()
{
    if (projectLoadingTask)
        projectLoadingTask->cancel();
    projectLoadingTask.reset();
    // Clearing the identity also shuts out a load still waiting for a reply: its id no longer
    // matches, so it can neither publish nor finish.
    projectLoadingID.reset();
    OnboardingProjectsState state = projects();
    // Publishes only when a load was showing, which spares observers an empty change. The items
    // stay as they are.
    if (state.isLoading) {
        state.isLoading = false;
        setProjects(state);
    }
}

void OnboardingManager::applyLoadedProjects(std::vector<Project> loaded, const std::optional<std::string>& fguid,
                                            const std::string& id)
{
    if (projectLoadingID != id)
        return;
    const std::optional<OnboardingDeviceContext> device = setupQueueDevice();
    const std::optional<std::string> current = device ? std::optional<std::string>(device->fguid) : std::nullopt;
    // The load may still be the newest although the queue has moved on: a list fetched for device
    // A is dropped once B is current. The loading mark is left to finishProjectLoading().
    if (current != fguid)
        return;
    OnboardingProjectsState state = projects();
    state.items = std::move(loaded);
    setProjects(state);
}

void OnboardingManager::finishProjectLoading(const std::string& id)
{
    // When a second load has replaced the first, the first one's late end must not clear the
    // second one's task or loading mark.
    if (projectLoadingID != id)
        return;
    projectLoadingTask.reset();
    projectLoadingID.reset();
    OnboardingProjectsState state = projects();
    state.isLoading = false;
    setProjects(state);
}

QCoro::Task<OnboardingManager::ProjectResult> OnboardingManager::createProject(std::string name)
{
    auto self = shared_from_this();
    CreateProjectRequestDTO request;
    request.projectName = std::move(name);
    // The API client carries the current account's token, the empty one without an account; no
    // refresh is tried here.
    const std::optional<UserAccount> account = userAccountManager_->currentAccount();
    const std::optional<std::string> orgId = account ? std::optional<std::string>(account->orgId()) : std::nullopt;
    auto record = co_await userAccountManager_->api().client().createProject(orgId, std::move(request));
    if (!record)
        co_return std::unexpected(std::move(record.error()));
    Project project = projectOf(*record);
    // Read after the request so that changes made to the state meanwhile are kept. A failed
    // creation returns before this and leaves the list untouched.
    OnboardingProjectsState state = projects();
    state.items.assign(1, project);
    setProjects(state);
    co_return project;
}

// Unlike createProject(), this asks for an authorised account first and sends nothing if that
// fails. Both kinds of failure are turned into the one LocalizedError the caller handles.
QCoro::Task<std::expected<void, LocalizedError>> OnboardingManager::addDeviceToProject(std::string projectId,
                                                                                       std::string fguid)
{
    auto self = shared_from_this();
    auto account = co_await userAccountManager_->authorizedAccount();
    if (!account)
        co_return std::unexpected(LocalizedError(account.error()));
    std::vector<std::string> fguids;
    fguids.push_back(std::move(fguid));
    auto added = co_await userAccountManager_->api().client().addDevices(std::move(projectId), std::move(fguids),
                                                                        account->orgId());
    if (!added)
        co_return std::unexpected(CloudRequestError::from(added.error()));
    co_return std::expected<void, LocalizedError>{};
}

}  // namespace quiven
