// The registration status' own fault check: only a device known not to be registered, with no
// customer registration time in the cloud's record of it, raises one.
#include "account/RegistrationError.h"
#include "account/RegistrationStatus.h"
#include "cloud/auth/AuthAPIError.h"

#include <gtest/gtest.h>

using namespace quiven;

// Table-driven checks of how a registration status reports trouble. Each status in the first
// test's table goes through checkForFaults together with RegistrationStatus::checks(), and the row
// says whether a fault must come back and so whether its fields are examined. The other two tests
// cover the error values a status can carry: conversion to and from raw text, the hash, and
// failedWith, which matches on both the type and the case of the stored error. The tests share no
// state, so their order is free.
TEST(RegistrationStatus, RaisesRegisterDeviceOnlyForAKnownUnregisteredDevice)
{
    using Details = GeneralDeviceDetails;
    // The rows build on one another. With isRegistered false alone a fault is due, an empty record
    // added to it changes nothing, and a record holding 1714557600 as the registration time
    // silences it. The last row shows that an error, a name and the organisation flag have no
    // influence.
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
         RegistrationStatus{.error = LocalizedError(RegistrationError::noAccessToken()),
                            .isRegistered = false, .registrationDisplayName = "Org", .isPartOfCurrentOrganization = true},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the check runs, so that the fault's own timestamp can be bracketed between
        // this moment and a second reading afterwards.
        const auto before = DateClock::now();
        auto faults = checkForFaults(c.status, RegistrationStatus::checks());
        // A status without a fault gives no value at all, not an empty list. The check is fatal
        // because the lines below dereference the result.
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
        EXPECT_LE(*f.ts, DateClock::now());
        // The fault describes no particular part of the device, so none of the optional
        // identifiers or the data may be set.
        EXPECT_FALSE(f.mguid || f.fguid || f.fru || f.pn || f.sn || f.data);
    }
    EXPECT_EQ(RegistrationStatus::checks().size(), 1u);
}

// Raw values match exactly; each case has its own text.
TEST(RegistrationError, RawValuesAndTexts)
{
    // A row without an error expects the lookup to fail. Letter case and a trailing space both
    // count, so "noLocalEmail" and "NoLocalEmail " find nothing.
    struct Row {
        const char* raw;
        std::optional<RegistrationError> error;
    } rows[] = {
        {"NoAccessTokenError", RegistrationError::noAccessToken()},
        {"DeviceRegisteredToAnotherAccount", RegistrationError::deviceRegisteredToAnotherAccount()},
        {"DeviceIsNotPartOfOrg", RegistrationError::deviceIsNotPartOfOrg()},
        {"NoLocalEmail", RegistrationError::noLocalEmail()},
        {"noLocalEmail", std::nullopt},
        {"nolocalemail", std::nullopt},
        {"NoLocalEmail ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(RegistrationError::fromRawValue(row.raw), row.error);
        if (row.error) {
            EXPECT_EQ(row.error->rawValue(), row.raw);
        }
    }
    EXPECT_EQ(RegistrationError::deviceIsNotPartOfOrg().localizedDescription(),
              "Device is not part of this quiven Cloud organization.");
    EXPECT_EQ(RegistrationError::noLocalEmail().localizedDescription(), "No email for quiven Cloud user.");
    // The hash is that of the raw text, so equal errors hash alike.
    EXPECT_EQ(std::hash<RegistrationError>{}(RegistrationError::noLocalEmail()),
              std::hash<std::string_view>{}("NoLocalEmail"));
}

// The stored error is any error, asked for by its type and case.
TEST(RegistrationStatus, ErrorComparedByCase)
{
    RegistrationStatus status;
    EXPECT_FALSE(status.error || status.isRegistered || status.details || status.registrationDisplayName);
    EXPECT_FALSE(status.isPartOfCurrentOrganization);
    EXPECT_FALSE(status.failedWith(RegistrationError::deviceIsNotPartOfOrg()));

    status.error = LocalizedError(RegistrationError::deviceIsNotPartOfOrg());
    EXPECT_TRUE(status.failedWith(RegistrationError::deviceIsNotPartOfOrg()));
    EXPECT_FALSE(status.failedWith(RegistrationError::deviceRegisteredToAnotherAccount()));
    // An error of another type must simply not match, although the status does hold an error.
    EXPECT_FALSE(status.failedWith(AuthAPIError(AuthAPIError::Case::needUserLogin)));

    status.error = LocalizedError(AuthAPIError(AuthAPIError::Case::needUserLogin));
    EXPECT_TRUE(status.failedWith(AuthAPIError(AuthAPIError::Case::needUserLogin)));
    EXPECT_FALSE(status.failedWith(RegistrationError::deviceIsNotPartOfOrg()));
}
