// OpenSSL frees its state in an exit handler of its own, while threads that outlive main (the
// dispatch pool's, services that are never destroyed) may still seal a keychain item or run a TLS
// connection; it would also lose the per-thread state of every thread still running. So the
// library keeps its state through the exit, as the other statics those threads reach do. Each
// file that uses the library includes this: its copy of the flag below is set as that file's
// statics are, at program start, so the setting is made before main in every program that links
// one of them. A second call changes nothing.
#pragma once

#include <openssl/crypto.h>

namespace platform::security {

[[maybe_unused]] static const bool kCryptoKeptThroughExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace platform::security
