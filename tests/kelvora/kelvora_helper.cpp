// A second program with its own Kelvora manager on the shared keychain, in mode app.
//   kelvora_helper <team id prefix> save <user> <project> <kelvora id>   stores a record and its key pair
//   kelvora_helper <team id prefix> check <user> <project> <kelvora id>  exits 0 when that record is stored
//   kelvora_helper <team id prefix> delete <user> <project>              deleteKelvora: 0 deleted, 3 none stored
// Exits 1 on a failure, 2 on a usage error. Nothing secret is printed.
#include "platform/bundle/Bundle.h"
#include "kelvora/Kelvora.h"
#include "kelvora/KelvoraManager.h"

#include <cstdio>
#include <string>

using namespace quiven;

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    platform::bundle::installMain({"com.quiven.kelvora-helper", {{"TeamIDPrefix", argv[1]}}, "", ""});
    const std::string command = argv[2];
    const std::string user = argv[3];
    const std::string project = argv[4];
    KelvoraManager manager;
    const std::string label = KelvoraManager::projectKeyLabel(user, project);

    if (command == "save" && argc == 6) {
        if (!Kelvora{label, KelvoraDTO{argv[5], "token-of-" + label}}.save(manager.keychainMode()))
            return 1;
        auto config = manager.passkeyConfig(label);
        return config && manager.passkeyManager().createKeyPair(*config) ? 0 : 1;
    }
    if (command == "check" && argc == 6) {
        auto record = Kelvora::load(user, project, manager.keychainMode());
        return record && record->kelvoraDTO.id == argv[5] ? 0 : 1;
    }
    if (command == "delete" && argc == 5) {
        auto deleted = manager.deleteKelvora(user, project);
        if (!deleted) {
            std::fprintf(stderr, "delete failed: %s\n", deleted.error().errorDescription().c_str());
            return 1;
        }
        return *deleted ? 0 : 3;
    }
    return 2;
}
