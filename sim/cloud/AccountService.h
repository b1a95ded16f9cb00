// The account service under /account/v2/qca: enrolment of a new organisation with its first
// user, the activation that the enrolment mail links to, the user's own records, the
// organisation and its teams.
#pragma once

#include "sim/cloud/Context.h"
#include "sim/cloud/Router.h"

#include <expected>
#include <string>

namespace sim::cloud {

struct Activation;
struct User;

class AccountService {
public:
    static constexpr int64_t kActivationLifetime = 7 * 86400;

    explicit AccountService(Context& ctx) : ctx_(ctx) {}
    void install(Router& router);
    // Follows the newest unused activation link of the user, as the control command `activate`
    // does; the error text when there is none.
    std::expected<void, std::string> activateByMail(const std::string& email);

private:
    Reply enroll(const Call& call);
    Reply activate(const Call& call);
    Reply modifyOrganization(const Call& call);
    // The user an /user/{email} path names, when the caller may read it: the caller itself or,
    // for an admin, a user of the same organisation.
    std::expected<User*, Reply> namedUser(const Call& call);
    void completeActivation(Activation& activation, User& user);

    Context& ctx_;
};

}  // namespace sim::cloud
