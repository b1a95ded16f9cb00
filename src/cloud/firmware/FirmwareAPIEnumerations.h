// The catalogue's text-valued enumerations: which product an image is for, its build
// attributes, its stability class and its tags. Each travels as its text; any other text fails
// the record that holds it.
#pragma once

#include <optional>
#include <string_view>

#include "security/JSONCoders.h"

namespace quiven {

enum class FirmwareAPIImageName { dorvex, tessuk, macOS };
enum class FirmwareAPISuffixBuildAttr { releaseBuild, debugBuild, releaseKeySigned, dirtyRepose };
enum class FirmwareAPIStabilityClass { nightly, weekly, major, minor, micro };
enum class FirmwareAPITag { official, beta, internal, support };

// "quiven-dorvex", "quiven-tessuk", "quiven-macOS"
std::string_view rawValue(FirmwareAPIImageName name);
std::optional<FirmwareAPIImageName> firmwareImageNameFromRaw(std::string_view text);
// One letter: "R", "D", "K", "X"
std::string_view rawValue(FirmwareAPISuffixBuildAttr attr);
std::optional<FirmwareAPISuffixBuildAttr> firmwareBuildAttrFromRaw(std::string_view text);
// The case's name
std::string_view rawValue(FirmwareAPIStabilityClass stability);
std::optional<FirmwareAPIStabilityClass> firmwareStabilityFromRaw(std::string_view text);
std::string_view rawValue(FirmwareAPITag tag);
std::optional<FirmwareAPITag> firmwareTagFromRaw(std::string_view text);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::FirmwareAPIImageName>
    : RawTextCoder<quiven::FirmwareAPIImageName, quiven::firmwareImageNameFromRaw, quiven::rawValue> {};
template <>
struct quiven::json::Coder<quiven::FirmwareAPISuffixBuildAttr>
    : RawTextCoder<quiven::FirmwareAPISuffixBuildAttr, quiven::firmwareBuildAttrFromRaw, quiven::rawValue> {};
template <>
struct quiven::json::Coder<quiven::FirmwareAPIStabilityClass>
    : RawTextCoder<quiven::FirmwareAPIStabilityClass, quiven::firmwareStabilityFromRaw, quiven::rawValue> {};
template <>
struct quiven::json::Coder<quiven::FirmwareAPITag>
    : RawTextCoder<quiven::FirmwareAPITag, quiven::firmwareTagFromRaw, quiven::rawValue> {};
