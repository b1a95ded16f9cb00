/*
 * Converts a project's id and time stamp to and from a JSON array, where position alone tells the
 * two texts apart.
 */
#include "cloud/models/ProjectInfo.h"

namespace quiven::json {

Result<cloud::ProjectInfo> Coder<cloud::ProjectInfo>::decode(const Node& n)
{
    if (!n.value.is_array())
        return std::unexpected(n.typeMismatch("an array"));
    std::string texts[2];
    for (size_t i = 0; i < 2; ++i) {
        // For an array holding one text, i = 0 passes and i = 1 fails here, with an empty value in
        // place of the absent element.
        if (i >= n.value.size())
            return std::unexpected(n.element(Value(), i).error("required element is missing"));
        const Node element = n.element(n.value[i], i);
        // Checked before the text decode so that null gets its own message.
        if (element.value.is_null())
            return std::unexpected(element.error("required value is null"));
        QV_TRY(texts[i], decodeNode<std::string>(element));
    }
    return cloud::ProjectInfo{std::move(texts[0]), std::move(texts[1])};
}

Value Coder<cloud::ProjectInfo>::encode(const cloud::ProjectInfo& project) { return Value::array({project.id, project.ts}); }

}  // namespace quiven::json
