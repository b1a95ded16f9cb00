// The registration status' own fault check: only a device known not to be registered, with no
// customer registration time in the cloud's record of it, raises one.
#include "account/RegistrationStatus.h"

#include <gtest/gtest.h>

using namespace quiven;

TEST(RegistrationStatus, RaisesRegisterDeviceOnlyForAKnownUnregisteredDevice)
{
    using Details = RegistrationStatus::Details;
    struct Case {
        const char* what;
        RegistrationStatus status;
        bool fault;
    } cases[] = {
        {"the default status", RegistrationStatus{}, false},
        {"registered", RegistrationStatus{.isRegistered = true}, false},
        {"registered, record without a time", RegistrationStatus{.isRegistered = true, .details = Details{}}, false},
        {"not registered, no record", RegistrationStatus{.isRegistered = false}, true},
        {"not registered, record without a time", RegistrationStatus{.isRegistered = false, .details = Details{}}, true},
        {"not registered, registration time present",
         RegistrationStatus{.isRegistered = false, .details = Details{.customerRegistrationTS = 1714557600}}, false},
        {"unknown, registration time present", RegistrationStatus{.details = Details{.customerRegistrationTS = 0}}, false},
        {"not registered, with an error and a name",
         RegistrationStatus{.error = RegistrationStatus::Error{"NoAccessTokenError", "Failed to retrieve device access token."},
                            .isRegistered = false, .registrationDisplayName = "Org", .isPartOfCurrentOrganization = true},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = DateClock::now();
        auto faults = checkForFaults(c.status, RegistrationStatus::checks());
        ASSERT_EQ(faults.has_value(), c.fault);
        if (!faults)
            continue;
        ASSERT_EQ(faults->size(), 1u);
        const FaultInfo& f = faults->front();
        EXPECT_EQ(f.event, "host.register_device");
        EXPECT_EQ(f.prio, FaultPriority::low);
        EXPECT_EQ(f.visible, true);
        EXPECT_EQ(f.inject, false);
        ASSERT_TRUE(f.ts);
        EXPECT_GE(*f.ts, before);
        EXPECT_FALSE(f.mguid || f.fguid || f.fru || f.pn || f.sn || f.data);
    }
    EXPECT_EQ(RegistrationStatus::checks().size(), 1u);
}
