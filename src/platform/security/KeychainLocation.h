// Where the keychain stand-in keeps its store, and which access groups this process holds.
#pragma once

#include <string>
#include <vector>

namespace platform::security {

// The folder of the store: $QUIVEN_KEYCHAIN_DIR, else $XDG_DATA_HOME/quiven/keychain, else
// ~/.local/share/quiven/keychain. It holds "keychain.db" (with its WAL files) and "keychain.key".
// Returns an empty text when none of these can be formed.
std::string keychainDirectory();
// Redirects the store for this process (tests); an empty text returns to the default.
void setKeychainDirectory(std::string directory);

// Closes this process's connection to the store; the next keychain call opens it again and
// checks the files afresh.
void closeKeychainConnection();

// The access groups of this process, in order; the first receives items added without a group.
// Set by the program at start; until then $QUIVEN_KEYCHAIN_ACCESS_GROUPS (separated by ","), else
// the single group "quiven.default".
std::vector<std::string> accessGroups();
void setAccessGroups(std::vector<std::string> groups);

}  // namespace platform::security
