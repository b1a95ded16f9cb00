// A second program on the shared keychain, for tests that need more than one process.
//   keychain_helper save <user> <value>          saves a container password
//   keychain_helper check <user> <value>         exits 0 when the stored password is <value>
//   keychain_helper save-many <prefix> <count>   saves <prefix>-<i> = value-<i> for every i
// Exits 1 on a keychain failure, 2 on a usage error. Nothing secret is printed.
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using quiven::KeychainItem;
using quiven::KeychainPersistence;

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    std::string command = argv[1];
    if (command == "save")
        return KeychainPersistence::saveToKeychain(std::string(argv[3]), argv[2], KeychainItem::password) ? 0 : 1;
    if (command == "check") {
        auto value = KeychainPersistence::getFromKeychain(argv[2], KeychainItem::password);
        return value && *value == argv[3] ? 0 : 1;
    }
    if (command == "save-many") {
        int count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i) {
            std::string user = std::string(argv[2]) + "-" + std::to_string(i);
            auto saved = KeychainPersistence::saveToKeychain("value-" + std::to_string(i), user, KeychainItem::password);
            if (!saved) {
                std::fprintf(stderr, "save of %s failed: %s\n", user.c_str(), saved.error().localizedDescription().c_str());
                return 1;
            }
        }
        return 0;
    }
    return 2;
}
