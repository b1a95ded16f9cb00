// The registration operations of the driver client, each handed to the registration service the
// application installed. The announcements come from the driver client's own subject, so a
// subscriber made before the service was installed still hears every stored status.
#include "driverclient/DriverClient.h"

#include <QCoroTask>

namespace quiven {

platform::combine::AnyPublisher<std::string> DriverClient::registeredDevicePublisher() const
{
    return registeredDeviceSubject_.eraseToAnyPublisher();
}

QCoro::Task<RegistrationStatus> DriverClient::registerDevice(std::string fguid)
{
    auto service = registrationService();
    if (!service)
        co_return RegistrationStatus{};
    co_return co_await service->registerDevice(std::move(fguid));
}

QCoro::Task<RegistrationStatus> DriverClient::unregisterDevice(std::string fguid)
{
    auto service = registrationService();
    if (!service)
        co_return RegistrationStatus{};
    co_return co_await service->unregisterDevice(std::move(fguid));
}

QCoro::Task<void> DriverClient::registerDevices(std::vector<std::string> fguids)
{
    if (auto service = registrationService())
        co_await service->registerDevices(std::move(fguids));
}

QCoro::Task<void> DriverClient::unregisterDevices(std::vector<std::string> fguids)
{
    if (auto service = registrationService())
        co_await service->unregisterDevices(std::move(fguids));
}

QCoro::Task<RemoteRegistrationStatusResult> DriverClient::refreshRegistrationStatus(std::string fguid)
{
    auto service = registrationService();
    if (!service)
        co_return RemoteRegistrationStatusResult::unavailable(DriverError::driverObjectDNE);
    co_return co_await service->refreshRegistrationStatus(std::move(fguid));
}

QCoro::Task<void> DriverClient::refreshRegistrationStatuses(std::vector<std::string> fguids)
{
    if (auto service = registrationService())
        co_await service->refreshRegistrationStatuses(std::move(fguids));
}

QCoro::Task<void> DriverClient::refreshRegistrationStatusIfNeeded(std::string fguid)
{
    if (auto service = registrationService())
        co_await service->refreshRegistrationStatusIfNeeded(std::move(fguid));
}

}  // namespace quiven
