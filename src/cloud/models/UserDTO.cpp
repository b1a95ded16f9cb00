/*
 * Converts a user to and from a JSON object, with consents and full name handled by their own
 * coders. Since the same form is kept in the keychain, what encoding writes today must still
 * decode later: a new required key would reject users stored without it, so additions belong among
 * the optional members.
 */
#include "cloud/models/UserDTO.h"

namespace quiven::json {

Result<UserDTO> Coder<UserDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    UserDTO user;
    QV_TRY(user.email, obj.required<std::string>("email"));
    // A fault inside the consents fails the whole user.
    QV_TRY(user.consents, obj.required<ConsentsDTO>("consents"));
    QV_TRY(user.orgId, obj.required<std::string>("org_id"));
    QV_TRY(user.userId, obj.required<std::string>("user_id"));
    QV_TRY(user.isAdmin, obj.required<bool>("is_admin"));
    QV_TRY(user.enabled, obj.required<bool>("enabled"));
    QV_TRY(user.activated, obj.required<bool>("activated"));
    QV_TRY(user.fullName, obj.optional<ContactNameDTO>("full_name"));
    QV_TRY(user.preferredLang, obj.optional<std::string>("preferred_lang"));
    // The outer parentheses hold the two template arguments together as one macro argument.
    QV_TRY(user.teams, (obj.optional<std::map<std::string, std::string>>("teams")));
    QV_TRY(user.phoneNumber, obj.optional<std::string>("phone_number"));
    QV_TRY(user.userArtUri, obj.optional<std::string>("user_art_uri"));
    return user;
}

Value Coder<UserDTO>::encode(const UserDTO& user)
{
    ObjectWriter w;
    w.set("email", user.email);
    w.set("consents", user.consents);
    w.set("org_id", user.orgId);
    w.set("user_id", user.userId);
    w.set("is_admin", user.isAdmin);
    w.set("enabled", user.enabled);
    w.set("activated", user.activated);
    // From here on absent members leave no key behind, and decoding turns the missing key back
    // into an empty optional.
    w.setOptional("full_name", user.fullName);
    w.setOptional("preferred_lang", user.preferredLang);
    w.setOptional("teams", user.teams);
    w.setOptional("phone_number", user.phoneNumber);
    w.setOptional("user_art_uri", user.userArtUri);
    return w.take();
}

}  // namespace quiven::json
