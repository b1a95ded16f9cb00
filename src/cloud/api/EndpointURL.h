// The address an endpoint's parts make: scheme, host, the port when there is one, the path (its
// inserted texts already percent-encoded) and the query, each name and value percent-encoded;
// an empty query ends the address in "?".
// Invalid or relative when the parts make no address.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <QUrl>

namespace quiven {

QUrl endpointURL(const std::string& scheme, const std::string& host, std::optional<int> port, const std::string& path,
                 const std::optional<std::map<std::string, std::string>>& query);

}  // namespace quiven
