/*
 * Maps a device record to and from a JSON object, member by member, with decode and encode using
 * the same keys in the same order. Decoding fills a local record and hands it over only after the
 * last member has been read, so a caller gets a whole record or an error. Nested records and lists
 * go through the coders of their own types.
 */
#include "cloud/models/GeneralDeviceDetails.h"

namespace quiven::json {

Result<GeneralDeviceDetails> Coder<GeneralDeviceDetails>::decode(const Node& n)
{
    using Texts = std::vector<std::string>;
    QV_TRY(auto obj, ObjectReader::from(n));
    GeneralDeviceDetails d;
    QV_TRY(d.enabled, obj.required<bool>("enabled"));
    QV_TRY(d.fguid, obj.required<std::string>("fguid"));
    QV_TRY(d.targetFguid, obj.optional<std::string>("target_fguid"));
    // An absent list becomes an empty one here, so a record that came without "aliased_fguids" is
    // written back with an empty array: output need not match the input key for key.
    QV_TRY(d.aliasedFguids, obj.defaulted<Texts>("aliased_fguids", {}));
    QV_TRY(d.deviceInfo, obj.required<DeviceInfoDTO>("device_info"));
    QV_TRY(d.deviceAuthPubKey, obj.optional<std::string>("device_auth_pub_key"));
    QV_TRY(d.addlProductSkus, obj.defaulted<Texts>("addl_product_skus", {}));
    // The key says date, but the value is a plain integer, kept without converting or checking its
    // unit.
    QV_TRY(d.customerRegistrationTS, obj.optional<int64_t>("customer_registration_date"));
    QV_TRY(d.firstPowerOnTS, obj.optional<int64_t>("first_poweron_date"));
    QV_TRY(d.primaryContact, obj.defaulted<DeviceContactInfo>("primary_contact", {}));
    QV_TRY(d.tags, obj.defaulted<Texts>("tags", {}));
    QV_TRY(d.telemetryEnabled, obj.defaulted<bool>("telemetry_enabled", false));
    QV_TRY(d.acctKguid, obj.optional<std::string>("provisioned_acct_kguid"));
    // Kept as a bare integer instead of an enum, so a mode number this client does not know
    // survives a round trip.
    QV_TRY(d.authMode, obj.optional<int64_t>("auth_mode"));
    QV_TRY(d.acctPubKey, obj.optional<PublicKeyDTO>("provisioned_acct_pub_key"));
    // Text, unlike the two integer time stamps above, and not parsed here.
    QV_TRY(d.retainedUntilTs, obj.optional<std::string>("retained_until_ts"));
    // Optional instead of defaulted, so that no key gives no value while [] gives an empty list,
    // and encode can repeat the difference.
    QV_TRY(d.projects, obj.optional<std::vector<cloud::ProjectInfo>>("projects"));
    QV_TRY(d.adminRecoveryCode, obj.optional<std::string>("admin_recovery_code"));
    QV_TRY(d.location, obj.optional<DeviceLocation>("location"));
    return d;
}

Value Coder<GeneralDeviceDetails>::encode(const GeneralDeviceDetails& d)
{
    ObjectWriter w;
    w.set("enabled", d.enabled);
    w.set("fguid", d.fguid);
    w.setOptional("target_fguid", d.targetFguid);
    w.set("aliased_fguids", d.aliasedFguids);
    w.set("device_info", d.deviceInfo);
    w.setOptional("device_auth_pub_key", d.deviceAuthPubKey);
    w.set("addl_product_skus", d.addlProductSkus);
    w.setOptional("customer_registration_date", d.customerRegistrationTS);
    w.setOptional("first_poweron_date", d.firstPowerOnTS);
    w.set("primary_contact", d.primaryContact);
    w.set("tags", d.tags);
    w.set("telemetry_enabled", d.telemetryEnabled);
    w.setOptional("provisioned_acct_kguid", d.acctKguid);
    w.setOptional("auth_mode", d.authMode);
    w.setOptional("provisioned_acct_pub_key", d.acctPubKey);
    w.setOptional("retained_until_ts", d.retainedUntilTs);
    w.setOptional("projects", d.projects);
    w.setOptional("admin_recovery_code", d.adminRecoveryCode);
    w.setOptional("location", d.location);
    return w.take();
}

}  // namespace quiven::json
