// The label's JSON files (the built-in grids and declarations, which may begin with block
// comments) read as text or as values, and values looked up by dotted key path. Every failure
// is logged once in category "epd" and gives no result; nothing here throws.
#pragma once

#include "label/service/EPDJSONValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace quiven {

// The file decoded after its leading comments are removed; none after logging "Failed to convert
// JSON data to string" (not UTF-8) or "Error reading or parsing <path> to JSON: <error>".
std::optional<EPDJSONValue> readJSONFile(const std::string& path);
// The file's text without its leading comments; none after logging "Error reading or parsing
// <path> to String: <error>" or "Failed to convert JSON data to string".
std::optional<std::string> readJSONString(const std::string& path);
// The bytes as text when they are valid UTF-8; none otherwise.
std::optional<std::string> utf8String(std::string_view bytes);
// The text without the block comments at its start, each taken with the white space before and
// after it and at most one newline; comments further in, and line comments, stay.
std::string stripLeadingComments(const std::string& text);

// The value at a dotted key path ("qvn.model"): each key taken from a dictionary; none when a
// step is no dictionary or lacks the key. Empty pieces are dropped, so "" and "..." give the
// value itself. Points into `value`.
const EPDJSONValue* valueAtKeyPath(std::string_view keyPath, const EPDJSONValue& value);
// The first value found at the path in the element (when given), then in the renderer's
// properties, then in the declarations; none when none holds it.
const EPDJSONValue* resolveValue(std::string_view keyPath, const EPDJSONValue* element,
                                 const EPDJSONValue& propValues, const EPDJSONValue& declValues);

// The path of the main bundle's resource "<name>.<extension>"; none after logging "File not
// found: <resource>".
std::optional<std::string> bundleURL(const std::string& resource);

}  // namespace quiven
