/*
 * Two flows meet in the status that a device's client stores. A refresh reads the cloud's record,
 * through the user's organisation or with the device's own token, and stores it through
 * storeRefreshedStatus. An action starts from a copy of the stored status, changes it by the
 * cloud's reply and stores it through finishAction. The per-device counts in actionStores_,
 * touched on the driver client's queue, let an action's result win over a refresh that began
 * earlier. The member coroutines first take a shared reference to the service, so that it outlives
 * their awaits, while the driver client is locked afresh where it is needed.
 */
#include "deviceaccount/registration/DriverClientRegistrationService.h"

#include "account/RegistrationError.h"
#include "account/UserAccountManager.h"
#include "deviceaccount/identity/DeviceIdentity.h"
#include "deviceaccount/registration/CloudRequestError.h"
#include "cloud/auth/AuthAPIError.h"
#include "device/DeviceClient.h"
#include "driverclient/CompletionAwaiter.h"
#include "driverclient/DriverClient.h"
#include "logpages/LogHWConf.h"

#include <QCoroTask>

#include <algorithm>

namespace quiven {

namespace {

using StatusResult = std::expected<RegistrationStatus, LocalizedError>;

// A status with nothing but the error set. It lets "the cloud does not know this device for the
// user" travel as an answer that can be stored, rather than as a failed request.
RegistrationStatus failedStatus(LocalizedError error)
{
    RegistrationStatus status;
    status.error = std::move(error);
    return status;
}

// Compares with the typed error, so it relies on CloudRequestError::from keeping the type of the
// service's named error instead of reducing it to code and text.
bool isDeviceDNE(const LocalizedError& error)
{
    return error.is(DeviceAPIError(DeviceAPIError::Case::deviceDNE));
}

// The signed-in account with a valid token for an action; none when nobody is signed in or its
// token could not be refreshed.
QCoro::Task<std::optional<UserAccount>> actionAccount(std::shared_ptr<UserAccountManager> manager)
{
    // accountManager() gives null once the driver client has gone. Treating that as nobody signed
    // in makes both actions end with needUserLogin, so past that check they can use the manager
    // without testing it again.
    if (!manager)
        co_return std::nullopt;
    auto authorized = co_await manager->authorizedAccount();
    if (!authorized)
        co_return std::nullopt;
    co_return std::move(*authorized);
}

// On the driver client's queue: the status into the GUID's device client, when there is one.
void setStatus(const DriverClient& client, const std::string& fguid, RegistrationStatus status)
{
    const auto& devices = client.connectedDevicesPrivate();
    if (auto it = devices.find(fguid); it != devices.end())
        it->second->setRegistrationStatus(std::move(status));
}

// The status of a device record just read or made.
void takeRecord(RegistrationStatus& status, GeneralDeviceDetails record)
{
    // Registration is read from the timestamp: a record without customerRegistrationTS exists in
    // the cloud but counts as not registered. The test has to come before the record is moved into
    // details.
    status.isRegistered = record.customerRegistrationTS.has_value();
    status.details = std::move(record);
}

}  // namespace

DriverClientRegistrationService::DriverClientRegistrationService(std::weak_ptr<DriverClient> driverClient)
    : driverClient_(std::move(driverClient))
{
}

std::shared_ptr<DriverClientRegistrationService> DriverClientRegistrationService::install(
    const std::shared_ptr<DriverClient>& driverClient)
{
    // The constructor is private, hence new instead of make_shared. The shared_ptr must exist
    // before any coroutine runs, because they all call shared_from_this. The service keeps only a
    // weak reference back, so the two objects do not keep each other alive.
    std::shared_ptr<DriverClientRegistrationService> service(new DriverClientRegistrationService(driverClient->handle()));
    driverClient->setRegistrationService(service);
    return service;
}

platform::combine::AnyPublisher<std::string> DriverClientRegistrationService::registeredDevicePublisher() const
{
    if (auto client = driverClient_.lock())
        return client->registeredDevicePublisher();
    // With the driver client gone the caller still gets a usable publisher, but one over a
    // separate subject holding an empty string. Announcements go to the driver client's own
    // subject and do not reach it.
    return platform::combine::CurrentValueSubject<std::string>(std::string()).eraseToAnyPublisher();
}

// ---- the stored status

std::optional<RegistrationStatus> DriverClientRegistrationService::getRegistrationStatusForDevice(
    const std::weak_ptr<DriverClient>& weak, const std::string& fguid)
{
    auto client = weak.lock();
    if (!client)
        return std::nullopt;
    const platform::dispatch::Queue queue = client->notificationQueue();
    // A synchronous hop from the queue onto itself would wait for its own end, so a call from
    // there is caught before the hop.
    queue.assertNotCurrent();
    // Dropping the reference before the wait keeps this call from prolonging the driver client's
    // life. The block locks it again and answers none if it went in between.
    client.reset();
    return queue.syncValue([&weak, &fguid]() -> std::optional<RegistrationStatus> {
        auto self = weak.lock();
        if (!self)
            return std::nullopt;
        const auto& devices = self->connectedDevicesPrivate();
        auto it = devices.find(fguid);
        if (it == devices.end())
            return std::nullopt;
        return it->second->registrationStatus();
    });
}

std::optional<RegistrationStatus> DriverClientRegistrationService::getRegistrationStatusForDevice(
    const std::string& fguid) const
{
    return getRegistrationStatusForDevice(driverClient_, fguid);
}

void DriverClientRegistrationService::onQueue(const std::function<void(DriverClient&)>& work) const
{
    auto client = driverClient_.lock();
    if (!client)
        return;
    const platform::dispatch::Queue queue = client->notificationQueue();
    queue.assertNotCurrent();
    // Not held while waiting: the client may go meanwhile, and the work then does not run.
    client.reset();
    // The hop returns only after the block has run, which is why callers may capture their locals
    // by reference, as storeRefreshedStatus does with its result flag.
    queue.sync([this, &work] {
        if (auto self = driverClient_.lock())
            work(*self);
    });
}

void DriverClientRegistrationService::storeRegistrationStatus(const std::string& fguid, RegistrationStatus status)
{
    onQueue([&](DriverClient& client) { setStatus(client, fguid, std::move(status)); });
}

void DriverClientRegistrationService::updateRegistrationStatus(const std::string& fguid, RegistrationStatus status)
{
    // This store is not counted in actionStores_, so a refresh already under way may still replace
    // it. A status that must hold against such a refresh goes through updateActionStatus.
    storeRegistrationStatus(fguid, std::move(status));
    announceRegistrationChange(fguid);
}

void DriverClientRegistrationService::announceRegistrationChange(const std::string& fguid)
{
    auto client = driverClient_.lock();
    if (!client)
        return;
    // The subject is shared by its copies, so the GUID goes out even while the client goes away.
    client->enqueueRefreshFaults(fguid, [subject = client->registeredDeviceSubject(), fguid](std::optional<LocalizedError>) {
        // The outcome of the fault refresh is ignored: the registration status has changed whether
        // or not the faults could be read, so listeners are told in both cases.
        subject.send(fguid);
    });
}

uint64_t DriverClientRegistrationService::actionStores(const std::string& fguid) const
{
    auto client = driverClient_.lock();
    if (!client)
        return 0;
    // Looks up with find so that asking does not add an entry. A device without one has had no
    // action stored and counts as 0, the same value that operator[] starts from in
    // updateActionStatus.
    return client->notificationQueue().syncValue([this, &fguid]() -> uint64_t {
        auto it = actionStores_.find(fguid);
        return it == actionStores_.end() ? 0 : it->second;
    });
}

void DriverClientRegistrationService::updateActionStatus(const std::string& fguid, RegistrationStatus status)
{
    // Counted and stored in one turn of the queue, so no refresh's store comes between.
    onQueue([&](DriverClient& client) {
        // The first action for a GUID takes the count from 0 to 1. It rises even when setStatus
        // then finds no such device, so a refresh under way is still turned away if the device is
        // attached again before it ends.
        ++actionStores_[fguid];
        setStatus(client, fguid, std::move(status));
    });
    announceRegistrationChange(fguid);
}

RegistrationStatus DriverClientRegistrationService::finishAction(const std::string& fguid, RegistrationStatus status,
                                                                 std::optional<LocalizedError> error)
{
    // Overwritten in both directions: a success clears an error left by an earlier action or
    // refresh, and a failure adds its error while the other fields stay as the caller passed them.
    status.error = std::move(error);
    updateActionStatus(fguid, status);
    return status;
}

std::shared_ptr<UserAccountManager> DriverClientRegistrationService::accountManager() const
{
    auto client = driverClient_.lock();
    return client ? client->userAccountManager() : nullptr;
}

bool DriverClientRegistrationService::storeRefreshedStatus(const std::string& fguid, RegistrationStatus status,
                                                           uint64_t seen)
{
    // Stays false when the driver client has gone, since onQueue then does not run the block, and
    // so nothing is announced either.
    bool stored = false;
    onQueue([&](DriverClient& client) {
        auto it = actionStores_.find(fguid);
        // Compared on the queue together with the store, so no action can slip in between. For
        // example, a refresh starts with seen 0, an unregister finishes meanwhile and makes the
        // count 1, and the refresh's older answer is dropped because 1 differs from 0.
        if ((it == actionStores_.end() ? 0 : it->second) != seen)
            return;
        setStatus(client, fguid, std::move(status));
        stored = true;
    });
    if (stored)
        announceRegistrationChange(fguid);
    return stored;
}

// ---- refreshing

QCoro::Task<RemoteRegistrationStatusResult> DriverClientRegistrationService::refreshRegistrationStatus(std::string fguid)
{
    auto self = shared_from_this();
    if (driverClient_.expired())
        co_return RemoteRegistrationStatusResult::unavailable(DriverError::driverObjectDNE);
    std::shared_ptr<UserAccountManager> manager = accountManager();
    if (!manager)
        co_return RemoteRegistrationStatusResult::unavailable(UserAccountManagerError::noCurrentAccount());

    auto account = co_await manager->authorizedAccount();
    // Having no signed-in user is not a failure here, because the device's own token can still
    // read its record. Other account errors, such as a token that could not be refreshed, end the
    // refresh without an answer.
    if (!account && account.error().kind() != UserAccountManagerError::Case::noCurrentAccount)
        co_return RemoteRegistrationStatusResult::unavailable(account.error());
    // One await per statement: g++ 12 mishandles an await inside a conditional expression.
    StatusResult status = std::unexpected(LocalizedError(DriverError::driverObjectDNE));
    if (account)
        status = co_await organizationRegistrationStatus(fguid, *account);
    else
        status = co_await deviceIdentityRegistrationStatus(fguid);
    if (status)
        co_return RemoteRegistrationStatusResult::answered(std::move(*status));
    // A device the cloud does not know is a definite answer and becomes a status with an error,
    // which callers can store. Other failures say nothing about the device and are reported as
    // unavailable.
    if (isDeviceDNE(status.error()))
        co_return RemoteRegistrationStatusResult::answered(failedStatus(RegistrationError::deviceIsNotPartOfOrg()));
    co_return RemoteRegistrationStatusResult::unavailable(status.error());
}

QCoro::Task<std::expected<RegistrationStatus, LocalizedError>>
DriverClientRegistrationService::organizationRegistrationStatus(std::string fguid, UserAccount account)
{
    auto self = shared_from_this();
    std::shared_ptr<UserAccountManager> manager = accountManager();
    if (!manager)
        co_return std::unexpected(LocalizedError(DriverError::driverObjectDNE));
    const std::string orgId = account.orgId();

    auto list = co_await manager->api().client().listAllDevices(orgId);
    if (!list)
        co_return std::unexpected(CloudRequestError::from(list.error()));
    const bool listed = std::any_of(list->begin(), list->end(),
                                    [&fguid](const GeneralDeviceDetails& d) { return d.fguid == fguid; });
    // Absence from the organisation's list does not tell whether the device is unregistered or
    // belongs to someone else. Its own record, read with its own token, settles that.
    if (!listed) {
        StatusResult own = co_await deviceIdentityRegistrationStatus(fguid);
        if (!own) {
            if (isDeviceDNE(own.error()))
                co_return failedStatus(RegistrationError::deviceIsNotPartOfOrg());
            co_return std::unexpected(own.error());
        }
        // Registered, yet not in the user's organisation, so it must belong to another account. A
        // record that is not registered is passed on without an error.
        if (own->isRegistered == true)
            own->error = RegistrationError::deviceRegisteredToAnotherAccount();
        co_return std::move(*own);
    }

    auto record = co_await manager->api().client().retrieveDevice(fguid, orgId);
    if (!record)
        co_return std::unexpected(CloudRequestError::from(record.error()));
    RegistrationStatus status;
    takeRecord(status, std::move(*record));
    auto name = co_await registrationDisplayName(orgId);
    // A name that cannot be read does not fail the refresh: the record is already at hand, and the
    // status goes out without an owner's name.
    if (name)
        status.registrationDisplayName = *name;
    status.isPartOfCurrentOrganization = true;
    co_return status;
}

QCoro::Task<std::expected<RegistrationStatus, LocalizedError>>
DriverClientRegistrationService::deviceIdentityRegistrationStatus(std::string fguid)
{
    // Serves both a refresh without a signed-in user and a device missing from the user's
    // organisation, so the record is requested without an organisation id.
    auto self = shared_from_this();
    auto client = driverClient_.lock();
    if (!client || !client->userAccountManager())
        co_return std::unexpected(LocalizedError(DriverError::driverObjectDNE));
    // Taken now because the next statement moves the client into the identity, leaving this
    // pointer empty.
    std::shared_ptr<UserAccountManager> manager = client->userAccountManager();
    std::optional<DeviceIdentity> identity(std::in_place, fguid, std::move(client));
    auto token = co_await identity->getAccessToken();
    identity->dataSource.reset();  // lets go of the driver client
    if (!token)
        co_return std::unexpected(token.error());
    // The token travels in this request alone: no other request can take it.
    auto record = co_await manager->api().client().retrieveDevice(fguid, std::nullopt, *token);
    if (!record) {
        LocalizedError failure = CloudRequestError::from(record.error());
        // A token the service refused is not handed out again: the next look renews it.
        identity->forgetIfRefused(*token, failure);
        co_return std::unexpected(failure);
    }
    RegistrationStatus status;
    // Only the record's fields are filled in. The owner's name and membership of the current
    // organisation stay at their defaults, as this path does not look at the user's organisation.
    takeRecord(status, std::move(*record));
    co_return status;
}

QCoro::Task<std::expected<std::optional<std::string>, LocalizedError>>
DriverClientRegistrationService::registrationDisplayName(std::string orgId)
{
    // The result has two levels: the outer error means the organisation could not be read, while
    // an empty optional inside a success means it was read but has no name to show.
    auto self = shared_from_this();
    std::shared_ptr<UserAccountManager> manager = accountManager();
    if (!manager)
        co_return std::unexpected(LocalizedError(DriverError::driverObjectDNE));
    auto organization = co_await manager->api().client().retrieveOrganization(orgId);
    if (!organization)
        co_return std::unexpected(CloudRequestError::from(organization.error()));
    co_return displayName(*organization);
}

std::optional<std::string> DriverClientRegistrationService::displayName(const OrganizationDTO& organization)
{
    // An empty organisation name counts as missing, so the contact's names get their turn.
    if (organization.orgName && !organization.orgName->empty())
        return organization.orgName;
    if (!organization.contactName)
        return std::nullopt;
    std::string joined;
    for (const auto& part : {organization.contactName->firstName, organization.contactName->lastName}) {
        if (!part || part->empty())
            continue;
        // The space goes in only when a part came before it: "Ann" and "Lee" give "Ann Lee", while
        // a missing first name gives "Lee" without a leading space.
        if (!joined.empty())
            joined += ' ';
        joined += *part;
    }
    if (joined.empty())
        return std::nullopt;
    return joined;
}

QCoro::Task<void> DriverClientRegistrationService::refreshRegistrationStatusIfNeeded(std::string fguid)
{
    auto self = shared_from_this();
    // Must be read before the first await. Read after the cloud's answer, the count would already
    // include an action that finished meanwhile, and the older answer would overwrite it.
    const uint64_t seen = actionStores(fguid);
    RemoteRegistrationStatusResult result = co_await refreshRegistrationStatus(fguid);
    if (const RegistrationStatus* status = result.status())
        storeRefreshedStatus(fguid, *status, seen);
}

QCoro::Task<void> DriverClientRegistrationService::refreshRegistrationStatuses(std::vector<std::string> fguids)
{
    auto self = shared_from_this();
    // One device at a time, so each count is taken just before that device's own requests and not
    // at the start of the whole batch.
    for (const std::string& fguid : fguids)
        co_await refreshRegistrationStatusIfNeeded(fguid);
}

// ---- actions

QCoro::Task<RegistrationStatus> DriverClientRegistrationService::registerDevice(std::string fguid)
{
    auto self = shared_from_this();
    std::optional<RegistrationStatus> stored = getRegistrationStatusForDevice(fguid);
    if (!stored)  // stores nothing, but announces
        co_return finishAction(fguid, RegistrationStatus{}, std::nullopt);
    // A working copy: the device's client keeps its old status until finishAction stores this one.
    RegistrationStatus current = std::move(*stored);
    // Already registered, so no cloud call is made and nothing is stored, counted or announced.
    if (current.isRegistered == true)
        co_return current;

    std::shared_ptr<UserAccountManager> manager = accountManager();
    std::optional<UserAccount> account = co_await actionAccount(manager);
    if (!account)
        co_return finishAction(fguid, std::move(current), AuthAPIError(AuthAPIError::Case::needUserLogin));

    // The name is optional in the request: without hardware configuration for the device,
    // registration goes ahead with none.
    std::optional<std::string> deviceName;
    auto client = driverClient_.lock();
    if (client)
        if (auto hwconf = client->getHWConfForDevice(fguid))
            deviceName = hwconf->name;
    std::weak_ptr<DriverClient> weak = driverClient_;
    // Released before the awaits below, so a slow device or cloud reply does not keep the driver
    // client alive. The signing step locks it again from the weak reference.
    client.reset();
    CompletionAwaiter<std::optional<std::string>> signing(
        "getAuthTokenForDevice", [weak, fguid](ValueCompletion<std::optional<std::string>> done) {
            // The coroutine resumes through done, so the branch without a driver client has to
            // call it too, or the action would never finish.
            if (auto c = weak.lock())
                c->getAuthTokenForDevice(fguid, std::move(done));
            else
                done(std::nullopt, LocalizedError(DriverError::driverObjectDNE));
        });
    std::expected<std::optional<std::string>, LocalizedError> token = co_await signing;
    if (!token)
        co_return finishAction(fguid, std::move(current), token.error());
    // The call can succeed and still bring no token. That is a separate failure from the error
    // handled above, and the request below dereferences both levels.
    if (!*token)
        co_return finishAction(fguid, std::move(current), AuthAPIError(AuthAPIError::Case::deviceIDTokenError));

    DeviceRegisterRequestDTO request;
    request.deviceAuth = std::move(**token);
    request.deviceName = std::move(deviceName);
    auto record = co_await manager->api().client().registerDevice(fguid, account->orgId(), std::move(request));
    if (!record)
        co_return finishAction(fguid, std::move(current), CloudRequestError::from(record.error()));
    takeRecord(current, std::move(*record));
    auto name = co_await registrationDisplayName(account->orgId());
    // Unlike the refresh, which starts from a fresh status, this one reuses the stored copy. A
    // failed lookup therefore clears the name, so that an earlier owner's name is not shown for
    // the new registration.
    current.registrationDisplayName = name ? *name : std::optional<std::string>();
    current.isPartOfCurrentOrganization = true;
    co_return finishAction(fguid, std::move(current), std::nullopt);
}

QCoro::Task<RegistrationStatus> DriverClientRegistrationService::unregisterDevice(std::string fguid)
{
    auto self = shared_from_this();
    std::optional<RegistrationStatus> stored = getRegistrationStatusForDevice(fguid);
    if (!stored)  // stores nothing, but announces
        co_return finishAction(fguid, RegistrationStatus{}, std::nullopt);
    RegistrationStatus current = std::move(*stored);
    // Nothing to undo, so the stored status is returned as it is, without a cloud call or an
    // announcement.
    if (current.isRegistered != true)
        co_return current;

    std::shared_ptr<UserAccountManager> manager = accountManager();
    std::optional<UserAccount> account = co_await actionAccount(manager);
    if (!account)
        co_return finishAction(fguid, std::move(current), AuthAPIError(AuthAPIError::Case::needUserLogin));

    auto reply = co_await manager->api().client().unregisterDevice(fguid, account->orgId());
    if (!reply)
        co_return finishAction(fguid, std::move(current), CloudRequestError::from(reply.error()));
    // The reply's own flag decides, not the mere success of the call: unregistered true makes
    // isRegistered false.
    current.isRegistered = !reply->unregistered;
    current.details.reset();
    current.registrationDisplayName.reset();
    current.isPartOfCurrentOrganization = false;
    co_return finishAction(fguid, std::move(current), std::nullopt);
}

QCoro::Task<void> DriverClientRegistrationService::registerDevices(std::vector<std::string> fguids)
{
    auto self = shared_from_this();
    // The returned statuses can be dropped because registerDevice has stored each outcome, errors
    // included, and a failure does not stop the devices after it. A GUID listed twice returns
    // early the second time if the first registration took effect.
    for (const std::string& fguid : fguids)
        co_await registerDevice(fguid);
}

QCoro::Task<void> DriverClientRegistrationService::unregisterDevices(std::vector<std::string> fguids)
{
    auto self = shared_from_this();
    // Runs in turn like registerDevices, with each device's error kept in its own status.
    for (const std::string& fguid : fguids)
        co_await unregisterDevice(fguid);
}

}  // namespace quiven
