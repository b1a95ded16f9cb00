// Display names, product, protection and firmware-version texts, device types, formats, the
// text utilities and the formatting of localised texts.
#include "foundation/DeviceType.h"
#include "foundation/DisplayNames.h"
#include "foundation/FormatType.h"
#include "foundation/L10n.h"
#include "foundation/TextUtilities.h"
#include "platform/bundle/Bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace quiven;

namespace {

// The qvn record is present even when the three values are not, so the cases can tell an absent
// field from an empty one.
LogFWInfo fwinfo(std::optional<std::string> platform, std::optional<std::string> model,
                 std::optional<std::string> version = std::nullopt)
{
    LogFWInfo f;
    f.qvn = QvnInfo{};
    f.qvn->platform = std::move(platform);
    f.qvn->model = std::move(model);
    f.qvn->version = std::move(version);
    return f;
}

// Sets the name even when it is empty. The cases use a plain LogHWConf{} for a configuration that
// has no name, which leads to a different result.
LogHWConf hwconf(std::string name)
{
    LogHWConf h;
    h.name = std::move(name);
    return h;
}

// Its first five characters give the suffix 01234 in the Untitled names expected below.
constexpr const char* kGuid = "0123456789ABCDEF-000000-0000000000";

}  // namespace

// The order of preference is the configured name, then the name of the device type, then
// "Untitled-" with the first five characters of the GUID. A configured name is taken as it is,
// even when empty, except for the exact text "Untitled", which counts as not set; "untitled" is
// kept. A GUID shorter than five characters is used whole, as in Untitled-ABC.
TEST(DisplayNames, DeviceName)
{
    struct Case {
        std::optional<LogHWConf> hw;
        std::optional<LogFWInfo> fw;
        std::string fguid;
        std::string expected;
    } cases[] = {
        {hwconf("Untitled"), std::nullopt, kGuid, "Untitled-01234"},
        {hwconf("untitled"), std::nullopt, kGuid, "untitled"},
        {hwconf(""), std::nullopt, kGuid, ""},
        {hwconf("Studio"), fwinfo("quiven-dorvex", "X"), kGuid, "Studio"},
        {LogHWConf{}, fwinfo("quiven-dorvex", std::nullopt), kGuid, "Dorvex"},
        {hwconf("Untitled"), fwinfo("quiven-tessuk", std::nullopt), kGuid, "Tessuk"},
        {std::nullopt, fwinfo("QUIVEN-DORVEX", "XX-64T"), kGuid, "Untitled-01234"},
        {std::nullopt, std::nullopt, "ABC", "Untitled-ABC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deviceName(c.hw, c.fw, c.fguid), c.expected) << c.expected;
}

// Unlike a device name, an empty container name counts as missing and falls back to the GUID.
TEST(DisplayNames, ContainerName)
{
    NSInfo named, empty;
    named.name = "Projects";
    empty.name = "";
    EXPECT_EQ(containerName(named, kGuid), "Projects");
    EXPECT_EQ(containerName(empty, kGuid), "Untitled-01234");
    EXPECT_EQ(containerName(std::nullopt, kGuid), "Untitled-01234");
    EXPECT_EQ(containerName(NSInfo{}, "12"), "Untitled-12");
}

// The text is the type's name, a space and the last non-empty piece of the model between hyphens:
// "QVT-100-4T--" gives 4T. The space stays when the model is empty. A missing model makes even a
// known platform "Unknown ", while an empty one still gives "Dorvex ".
TEST(DisplayNames, ProductName)
{
    struct Case {
        std::optional<LogFWInfo> fw;
        std::string expected;
    } cases[] = {
        {fwinfo("quiven-dorvex", "XX-YY-64T"), "Dorvex 64T"},
        {fwinfo("QUIVEN-DORVEX", "XX-64T"), "Dorvex 64T"},
        {fwinfo("quiven-dorvex", ""), "Dorvex "},
        {fwinfo("quiven-dorvex", std::nullopt), "Unknown "},
        {fwinfo("quiven-tessuk", "QVT-100-4T--"), "Tessuk 4T"},
        {fwinfo("other", "QV-1T"), "Unknown 1T"},
        {std::nullopt, "Unknown "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(productName(c.fw), c.expected) << c.expected;
}

// Just 0 and 2 have names of their own here. The other values are printed in full, negative or
// larger than a byte: 300 must not be cut down to 44.
TEST(DisplayNames, ProtectionName)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "RAID-6"}, {1, "LF = 1"}, {2, "RAID-0"}, {255, "LF = 255"}, {300, "LF = 300"}, {-1, "LF = -1"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(protectionName(value), text) << value;
}

// The version is found where a hyphen joins the first two numbers, and that hyphen becomes a dot:
// "2-1.17" gives 2.1.17. A plain "1.2.3" therefore gives none, and in "quiven-dorvex-2-1.7-4120+R"
// the text before and after the match is dropped.
TEST(DisplayNames, FirmwareVersion)
{
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"fw 2-1.17 rc", "2.1.17"}, {"10-0.4-7", "10.0.4"}, {"1.2.3", std::nullopt},
        {"2-1.7 (b4120)", "2.1.7"}, {"quiven-dorvex-2-1.7-4120+R", "2.1.7"}, {"", std::nullopt},    {std::nullopt, std::nullopt},
    };
    for (const auto& [version, expected] : cases)
        EXPECT_EQ(firmwareVersion(fwinfo("quiven-dorvex", "M", version)), expected) << version.value_or("(none)");
    EXPECT_EQ(firmwareVersion(std::nullopt), std::nullopt);
    EXPECT_EQ(invalidGUID(), "FFFFFFFFFFFFFFFF-FFFFFF-FFFFFFFFFF");
    // The units are decimal, so the ratio is 1000 and not 1024.
    EXPECT_EQ(bytesPerTerabyte / bytesPerGigabyte, 1000);
}

// The whole text has to match apart from case; one extra letter or a trailing space makes the type
// unknown.
TEST(DeviceType, FromModelIgnoringCase)
{
    const std::pair<const char*, DeviceType> cases[] = {
        {"quiven-dorvex", DeviceType::dorvex}, {"QUIVEN-DORVEX", DeviceType::dorvex},
        {"Quiven-Tessuk", DeviceType::tessuk}, {"quiven-dorvexx", DeviceType::unknown},
        {"", DeviceType::unknown},             {"quiven-dorvex ", DeviceType::unknown},
    };
    for (const auto& [model, type] : cases)
        EXPECT_EQ(deviceTypeFromModel(model), type) << model;
    EXPECT_EQ(name(DeviceType::dorvex), "Dorvex");
    EXPECT_EQ(name(DeviceType::tessuk), "Tessuk");
    EXPECT_EQ(name(DeviceType::unknown), "Unknown");
}

TEST(FormatType, EnglishDefaultsInOrder)
{
    const std::vector<FormatType> expected = {
        {"apfsi", "APFS"}, {"apfsx", "APFS (Case-sensitive)"}, {"exfat", "ExFAT"}, {"raw", "Raw"}};
    EXPECT_EQ(formatTypes(), expected);
    // Both calls must return a reference to the same list, not to a fresh copy.
    EXPECT_EQ(&formatTypes(), &formatTypes());
}

// Capitalising also lowers the rest of the text, even after a leading digit: "1ABC" becomes
// "1abc". The digraph ǆ must turn into its title-case form ǅ, not the upper-case Ǆ.
TEST(TextUtilities, CapitalisingAndRemoving)
{
    const std::pair<const char*, const char*> capitalised[] = {
        {"hELLO wORLD", "Hello world"}, {"", ""}, {"ñANDÚ", "Ñandú"}, {"ǆungla", "ǅungla"}, {"1ABC", "1abc"}};
    for (const auto& [in, out] : capitalised)
        EXPECT_EQ(capitalizedFirstLetter(in), out) << in;
    EXPECT_EQ(removingPrefix("v1.2.3", "v"), "1.2.3");
    EXPECT_EQ(removingPrefix("1.2.3", "v"), "1.2.3");
    EXPECT_EQ(removingPrefix("v", "v"), "");
    EXPECT_EQ(removingPrefix("ab", "abc"), "ab");
    // Characters, up to canonical equivalence: a decomposed é matches a composed one, and "e" is
    // not a prefix of "é" however it is written.
    EXPECT_EQ(removingPrefix("e\xCC\x81tude", "\xC3\xA9"), "tude");
    EXPECT_EQ(removingPrefix("e\xCC\x81tude", "e"), "e\xCC\x81tude");
    EXPECT_EQ(removingSuffix("image.pkg", ".pkg"), "image");
    EXPECT_EQ(removingSuffix("image.pkg", ".zip"), "image.pkg");
    // The suffix takes three bytes and the é it matches takes two, so cutting by the suffix's byte
    // length would remove the f as well.
    EXPECT_EQ(removingSuffix("caf\xC3\xA9", "e\xCC\x81"), "caf");
    // The count is in characters: the decomposed é is one of the two, so the result is four bytes
    // long. The literals are split because a hex escape would otherwise swallow the letters a to
    // f.
    EXPECT_EQ(prefixCharacters("e\xCC\x81" "abcdef", 2), "e\xCC\x81" "a");
}

TEST(L10n, PlaceholdersAndTables)
{
    EXPECT_EQ(L10n::format("%@ and %u, %d%%", {"text", 7u, -3}), "text and 7, -3%");
    // A placeholder left without an argument stays as written.
    EXPECT_EQ(L10n::format("%@ %@", {"one"}), "one %@");
    EXPECT_EQ(L10n::format("%x %", {"unused"}), "%x %");
    EXPECT_EQ(L10n::format("%@", {int64_t{-9}}), "-9");
    // Positional placeholders take their numbered argument, in any order; a number without an
    // argument stays as written.
    EXPECT_EQ(L10n::format("%2$@ %1$@", {"1.2", "345"}), "345 1.2");
    EXPECT_EQ(L10n::format("%1$@ (%2$u) %1$@", {"a", 7u}), "a (7) a");
    EXPECT_EQ(L10n::format("%3$@ %1$@", {"a", "b"}), "%3$@ a");
    // Digits after a percent sign make a positional placeholder only when a $ follows them.
    EXPECT_EQ(L10n::format("100%2 %1x", {"a"}), "100%2 %1x");
    // A translation in the main bundle's table wins over the English default.
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("qv-l10n-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream is closed at the end of this statement, so the table is complete on
    // disk before the bundle is installed.
    std::ofstream(dir / "Localizable.json") << R"j({"FORMAT_APFSX": "APFS (sensible)", "PROTECTION_OTHER": "FP %u"})j";
    platform::bundle::installMain({"com.quiven.test", nlohmann::json::object(), dir.string(), ""});
    EXPECT_EQ(L10n::text("FORMAT_APFSX", "APFS (Case-sensitive)", ""), "APFS (sensible)");
    EXPECT_EQ(L10n::text("FORMAT_RAW", "Raw", ""), "Raw");
    // Shows that protectionName takes its pattern from the table and then fills in the number.
    EXPECT_EQ(protectionName(9), "FP 9");
    // The main bundle is shared by the whole process, so it is reset here to keep later tests on
    // the English defaults.
    platform::bundle::installMain({});
    fs::remove_all(dir);
}
