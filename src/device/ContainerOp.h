// The container commands that share one request context, ContainerOpData, by their raw values
// 0-11, with the names their failure lines use.
#pragma once

#include <optional>
#include <string_view>

namespace quiven {

// `delete_` because delete is a keyword.
enum class ContainerOp { create, delete_, attach, detach, import, flush, terminate, name, path, stat, password, verify };

// "create", "delete", ...
std::string_view containerOpName(ContainerOp op);
// None for a raw value outside 0-11.
std::optional<ContainerOp> containerOpFromRaw(int raw);

}  // namespace quiven
