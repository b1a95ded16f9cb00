// Each enumeration's texts in case order, so the case is its index in the table.
#include "cloud/firmware/FirmwareAPIEnumerations.h"

#include <array>

namespace quiven {
namespace {

// The order of these four tables must match the enumerations in the header. A case inserted in the
// middle of one without its text at the same place would shift every text after it.
constexpr std::array<std::string_view, 3> kImageNames = {"quiven-dorvex", "quiven-tessuk", "quiven-macOS"};
constexpr std::array<std::string_view, 4> kBuildAttrs = {"R", "D", "K", "X"};
constexpr std::array<std::string_view, 5> kStabilities = {"nightly", "weekly", "major", "minor", "micro"};
constexpr std::array<std::string_view, 4> kTags = {"official", "beta", "internal", "support"};

// Compares the whole text exactly, case included: "K" in kBuildAttrs is found at index 2 and gives
// releaseKeySigned, while "k" gives none.
template <class E, size_t N>
std::optional<E> fromTable(const std::array<std::string_view, N>& table, std::string_view text)
{
    for (size_t i = 0; i < N; ++i)
        if (table[i] == text)
            return E(i);
    return std::nullopt;
}

}  // namespace

// at() checks the index, so a value cast from outside the enumeration throws std::out_of_range
// instead of reading past the table.
std::string_view rawValue(FirmwareAPIImageName name) { return kImageNames.at(size_t(name)); }
std::string_view rawValue(FirmwareAPISuffixBuildAttr attr) { return kBuildAttrs.at(size_t(attr)); }
std::string_view rawValue(FirmwareAPIStabilityClass stability) { return kStabilities.at(size_t(stability)); }
std::string_view rawValue(FirmwareAPITag tag) { return kTags.at(size_t(tag)); }

// Inverse of rawValue over the same table, so a text that was written reads back as the same case.
std::optional<FirmwareAPIImageName> firmwareImageNameFromRaw(std::string_view text)
{
    return fromTable<FirmwareAPIImageName>(kImageNames, text);
}

std::optional<FirmwareAPISuffixBuildAttr> firmwareBuildAttrFromRaw(std::string_view text)
{
    return fromTable<FirmwareAPISuffixBuildAttr>(kBuildAttrs, text);
}

std::optional<FirmwareAPIStabilityClass> firmwareStabilityFromRaw(std::string_view text)
{
    return fromTable<FirmwareAPIStabilityClass>(kStabilities, text);
}

std::optional<FirmwareAPITag> firmwareTagFromRaw(std::string_view text)
{
    return fromTable<FirmwareAPITag>(kTags, text);
}

}  // namespace quiven
