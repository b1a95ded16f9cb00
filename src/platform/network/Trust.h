// What a connection's TLS trusts: the system's certificate authorities, and beside them those of
// a PEM file of the caller's choosing (a test service's own authority, say). Peers are always
// verified, their names included.
#pragma once

#include <QSslConfiguration>

#include <optional>
#include <string>

namespace platform::network {

// The default configuration with the certificates of `caFile` added to its authorities; a file
// that cannot be read or holds no certificate adds nothing.
QSslConfiguration tlsConfiguration(const std::optional<std::string>& caFile);

}  // namespace platform::network
