// A second program on the shared keychain, configured as the telemetry agent is: the shared
// cloud group first among its access groups, the official environment.
//   account_agent check <key> <refresh token>   exits 0 when the stored account has that refresh token
//   account_agent renew <key> <refresh token>   stores the account again with that refresh token
// Exits 1 when there is no such account or the keychain fails, 2 on a usage error. Prints nothing
// secret.
#include "account/KeychainAccountStorage.h"
#include "platform/security/KeychainLocation.h"
#include "security/QuivenKeychainAccessGroups.h"

#include <cstdio>
#include <string>

using namespace quiven;

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    platform::security::setAccessGroups({QuivenKeychainAccessGroups::cloud()});
    const KeychainAccountStorage store(NetworkEnvironment::official);
    const std::string command = argv[1];
    auto stored = store.storedAccount(argv[2]);
    if (!stored || !*stored) {
        std::fprintf(stderr, "%s\n", stored ? "no account" : stored.error().localizedDescription().c_str());
        return 1;
    }
    UserAccount account = **stored;
    if (command == "check")
        return account.refreshToken() == argv[3] ? 0 : 1;
    if (command == "renew") {
        account.updateOauthToken({argv[3], account.accessToken()});
        return store.save(account) ? 0 : 1;
    }
    return 2;
}
