// Update products and their versions: the version grammar and order, the portable model's
// legacy rule, the full version of a catalogue entry, the release-note text and the error texts.
#include "support/LogCapture.h"
#include "support/TemporaryDefaults.h"
#include "update/ReleaseNotes.h"
#include "update/UpdateProduct.h"

#include "alert/UserAlert.h"
#include "platform/dispatch/Dispatch.h"
#include "security/links/HelpLinkConstants.h"
#include "support/AnsweringAlertPresenter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using quiven::FirmwareAPIImageName;
using quiven::FirmwareAPIMetadata;
using quiven::FirmwareAPISuffixBuildAttr;
using quiven::UpdateError;
using quiven::UpdateProduct;
using V = UpdateProduct::Version;

// Builds a catalogue entry with just the fields these tests need. The file name is a filler, and a
// release build is assumed unless other attributes are given.
FirmwareAPIMetadata entry(FirmwareAPIImageName name, std::string version,
                          std::vector<FirmwareAPISuffixBuildAttr> attrs = {FirmwareAPISuffixBuildAttr::releaseBuild})
{
    FirmwareAPIMetadata e;
    e.name = name;
    e.version = std::move(version);
    e.buildAttrs = std::move(attrs);
    e.filename = "f";
    return e;
}

// Builds a product without serial numbers or a data source, which is enough for version rules. The
// name and the version text are passed separately and need not agree, which the table of the
// legacy rule makes use of.
UpdateProduct product(FirmwareAPIImageName name, const std::string& version)
{
    quiven::test::useTemporaryDefaults("qv-update-versions");
    auto p = UpdateProduct::make(name, version, std::nullopt, std::nullopt, nullptr);
    EXPECT_TRUE(p) << version;
    return *p;
}

class UpdateVersions : public LogCapture {};

TEST_F(UpdateVersions, TheGrammar)
{
    // The rows fit one rule: cut the text at the first plus sign, split at hyphens and dots,
    // ignore empty pieces, drop the first two and read the rest as numbers. So
    // "quiven-dorvex-2-1.7-4120+R" gives 2, 1, 7, 4120, and "1.2.3" loses 1 and 2 and gives 3. A
    // piece that is not a number, or exceeds 64 bits, spoils the whole version.
    const std::pair<const char*, std::optional<V>> cases[] = {
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+++", std::nullopt},
        {"quiven-tessuk-1.4.2+RK", V{1, 4, 2}},
        {"quiven--tessuk-1.4", V{1, 4}},
        {"1.2.3", V{3}},
        {"quiven-macOS", V{}},
        {"quiven-tessuk-1.4.x", std::nullopt},
        {"quiven-tessuk-1.99999999999999999999", std::nullopt},
        {"quiven-tessuk-1.4.2-17000+RK", V{1, 4, 2, 17000}},
        {"quiven-dorvex-2-1.7-4120+R", V{2, 1, 7, 4120}},
        {"quiven-tessuk-1.10.0+R.fw", V{1, 10, 0}},
        {"quiven-tessuk-latest.fw", std::nullopt},
        {"quiven-dorvex-2-1.7 (b4120)", std::nullopt},
        {"quiven-tessuk-1.9223372036854775807", V{1, INT64_MAX}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(UpdateProduct::parseVersion(text), expected) << text;
    // An empty list of segments is still a valid version, unlike a text that does not parse:
    // "quiven-macOS" makes a product, the empty text does not.
    EXPECT_TRUE(UpdateProduct::make(FirmwareAPIImageName::macOS, "quiven-macOS", std::nullopt, std::nullopt, nullptr));
    EXPECT_FALSE(UpdateProduct::make(FirmwareAPIImageName::macOS, "", std::nullopt, std::nullopt, nullptr));
}

TEST_F(UpdateVersions, TheOrder)
{
    // A shorter version is not padded with zeros: 1.2 against 1.2.0 is an error, not a tie.
    EXPECT_EQ(UpdateProduct::compareVersions({1, 2}, {1, 2, 0}), std::unexpected(UpdateError::versionNumSegments()));
    // Segments compare as numbers. As text, "10" would sort before "9" and the result would be
    // reversed.
    EXPECT_EQ(UpdateProduct::compareVersions({1, 10}, {1, 9}), 1);
    EXPECT_EQ(UpdateProduct::compareVersions({1, 9}, {1, 10}), -1);
    EXPECT_EQ(UpdateProduct::compareVersions({}, {}), 0);
    EXPECT_EQ(UpdateProduct::compareVersions({2, 1, 7}, {2, 1, 7}), 0);
}

TEST_F(UpdateVersions, NewerAndThePortableModelsLegacyRule)
{
    using N = FirmwareAPIImageName;
    struct Case {
        const char* current;
        N candidateName;
        const char* candidate;
        bool newer;
    };
    // By plain order 101 is above 1, so the first row is true through the legacy rule alone. The
    // second row is one higher in the last segment and falls outside it. The next rows change the
    // candidate's name, the name inside the current version, and the candidate's version text;
    // each of these switches the rule off.
    const Case cases[] = {
        {"quiven-tessuk-101.0.1778513827", N::tessuk, "quiven-tessuk-1.0.0+R", true},
        {"quiven-tessuk-101.0.1778513828", N::tessuk, "quiven-tessuk-1.0.0+R", false},
        {"quiven-tessuk-101.0.1778513827", N::dorvex, "quiven-dorvex-1.0.0+R", false},
        {"quiven-other-101.0.1778513827", N::tessuk, "quiven-tessuk-1.0.0+R", false},
        {"quiven-tessuk-101.0.1778513827", N::tessuk, "quiven-tessuk-x", false},
        {"quiven-dorvex-2-1.7-4120+R", N::dorvex, "quiven-dorvex-2-1.8-4200+R", true},
        {"quiven-dorvex-2-1.7-4120+R", N::dorvex, "quiven-dorvex-2-1.7-4120+R", false},
        {"quiven-macOS", N::macOS, "quiven-macOS", false},
    };
    // The product's name is tessuk in every row, so the row with "quiven-other" shows that the
    // name inside the version text counts as well.
    for (const auto& c : cases)
        EXPECT_EQ(product(N::tessuk, c.current).isNewer(c.candidateName, c.candidate), c.newer)
            << c.current << " " << c.candidate;
    // Empties the captured log, so the next take() holds just what the single comparison below
    // wrote.
    take();
    // An empty current version finds nothing with segments newer, and says why.
    EXPECT_FALSE(product(N::macOS, "quiven-macOS").isNewer(N::macOS, "quiven-macOS-1.2.3-5+R"));
    const auto logged = take();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "version compare failed: Versions must have the same number of segments."),
              logged.end());
}

TEST_F(UpdateVersions, TheTwoTestsOfThePortableModelsBuilds)
{
    using N = FirmwareAPIImageName;
    // The last segment decides: 1778513827 still counts as a legacy build and 1778513828 does not.
    // A dorvex product with the low number 17 does not count, nor does a version without segments.
    const auto legacy = product(N::tessuk, "quiven-tessuk-1-4.2-1778513827+R");
    EXPECT_TRUE(legacy.isLegacyTessukBuild());
    EXPECT_FALSE(product(N::tessuk, "quiven-tessuk-1-4.2-1778513828+R").isLegacyTessukBuild());
    EXPECT_FALSE(product(N::dorvex, "quiven-dorvex-1-4.2-17+R").isLegacyTessukBuild());
    EXPECT_FALSE(product(N::tessuk, "quiven-tessuk").isLegacyTessukBuild());

    const auto a = entry(N::tessuk, "1.4.2-17000"), b = entry(N::tessuk, "1.4.2-16000");
    const auto other = entry(N::tessuk, "1.4.3-16000"), short1 = entry(N::tessuk, "1.4");
    // True needs at least two entries that agree in their first three segments: 1.4.2-17000 and
    // 1.4.2-16000 do, 1.4.2 and 1.4.3 do not. Two identical entries of 1.4 also fail, since they
    // have no third segment to compare.
    const std::pair<std::vector<FirmwareAPIMetadata>, bool> cases[] = {
        {{a, b}, true}, {{a}, false}, {{a, other}, false}, {{a, short1}, false}, {{short1, short1}, false}, {{}, false},
    };
    for (const auto& [list, same] : cases)
        EXPECT_EQ(legacy.sameReleaseTriple(list), same) << list.size();
    // The same list that gave true above gives false for a dorvex product, so the answer depends
    // on the product as well as on the entries.
    EXPECT_FALSE(product(N::dorvex, "quiven-dorvex-1-4.2-17+R").sameReleaseTriple({a, b}));
}

TEST_F(UpdateVersions, FullVersions)
{
    using A = FirmwareAPISuffixBuildAttr;
    // The text is image name, version, a plus sign and one letter per attribute in list order. The
    // next check parses it back, so the attributes must not disturb the numbers.
    EXPECT_EQ(quiven::fullVersion(entry(FirmwareAPIImageName::tessuk, "1.4.2-17000", {A::releaseBuild, A::releaseKeySigned})),
              "quiven-tessuk-1.4.2-17000+RK");
    EXPECT_EQ(UpdateProduct::parseVersion("quiven-tessuk-1.4.2-17000+RK"), (V{1, 4, 2, 17000}));
    // The plus sign stays even when there are no attributes to follow it.
    EXPECT_EQ(quiven::fullVersion(entry(FirmwareAPIImageName::macOS, "1.2.0", {})), "quiven-macOS-1.2.0+");
    EXPECT_EQ(quiven::fullVersion(entry(FirmwareAPIImageName::dorvex, "2", {A::debugBuild, A::dirtyRepose})),
              "quiven-dorvex-2+DX");
}

TEST_F(UpdateVersions, ReleaseNotesStayPlainText)
{
    // Builds an entry that differs from the others in its notes alone; nullopt stands for an entry
    // that has none.
    auto withNotes = [](std::optional<std::string> notes) {
        auto e = entry(FirmwareAPIImageName::dorvex, "2-1.8-4200");
        e.extra.releaseNotes = std::move(notes);
        return quiven::releaseNotesText(e);
    };
    // The leading mark turns the rest of its line into a heading and the marks themselves are
    // dropped. The text becomes two runs, "Fixes" in bold and the line break with "More" in the
    // default font.
    const auto fixes = withNotes("#Fixes\nMore#");
    EXPECT_EQ(fixes.string(), "Fixes\nMore");
    ASSERT_EQ(fixes.runs().size(), 2u);
    EXPECT_EQ(fixes.runs()[0].text, "Fixes");
    // Asserted and not just expected, because the next lines read through the optional font.
    ASSERT_TRUE(fixes.runs()[0].attributes.font);
    EXPECT_EQ(fixes.runs()[0].attributes.font->face(), quiven::QuivenFont::Face::bold);
    EXPECT_EQ(fixes.runs()[0].attributes.font->pointSize(), 14);
    EXPECT_EQ(fixes.runs()[0].attributes.paragraphStyle->alignment, quiven::TextAlignment::center);
    EXPECT_FALSE(fixes.runs()[1].attributes.font);
    for (const auto& r : fixes.runs())
        EXPECT_TRUE(r.attributes.systemTextColor);

    // Marks with no text between or after them leave an empty string, not the generic sentence,
    // which is kept for missing notes.
    EXPECT_EQ(withNotes("##").string(), "");
    // Markdown and markup are shown as written.
    EXPECT_EQ(withNotes(" \t**bold** <b>x</b>\t ").string(), "**bold** <b>x</b>");

    const std::string generic = "Release notes for this update can be found in your quiven Cloud account.";
    // No entry at all and an entry without notes must give the same sentence with the same link.
    for (const auto& none : {quiven::releaseNotesText(std::nullopt), withNotes(std::nullopt)}) {
        EXPECT_EQ(none.string().toStdString(), generic);
        const auto linked = std::find_if(none.runs().begin(), none.runs().end(),
                                         [](const auto& r) { return r.attributes.link.has_value(); });
        // Stops the test if no run has a link, since the end iterator must not be read below.
        ASSERT_NE(linked, none.runs().end());
        EXPECT_EQ(linked->text, "quiven Cloud account");
        EXPECT_EQ(linked->attributes.link->toStdString(), quiven::CLOUD_DOWNLOAD_URL_STRING());
    }
}

TEST_F(UpdateVersions, TheErrorTexts)
{
    // Errors that carry a detail append it after a colon; the others have a fixed text.
    const std::pair<UpdateError, const char*> cases[] = {
        {UpdateError::updateCheck("timeout"), "There was a problem while looking for updates: timeout"},
        {UpdateError::downloadError("x"), "There was a problem downloading the software: x"},
        {UpdateError::installError("x"), "There was a problem during installation: x"},
        {UpdateError::installerError("x"), "There was a problem launching the installer: x"},
        {UpdateError::restartError("x"), "There was a problem restarting the device: x"},
        {UpdateError::versionNumSegments(), "Versions must have the same number of segments."},
        {UpdateError::noDevice(), "No device connected."},
        {UpdateError::noneAvailable(), "No updates are available."},
        {UpdateError::updateStart(), "There was a problem starting the update."},
        {UpdateError::updateInterrupted(), "The update was interrupted. Please try again."},
        {UpdateError::filesystemError(), "There was a filesystem error."},
        {UpdateError::verificationFailed(), "The update could not be verified."},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.errorDescription(), text) << error.code();
    // Equality takes in the detail as well as the kind: two check errors with different details
    // are not equal. Tests that compare a returned error rely on this.
    EXPECT_EQ(UpdateError::updateCheck("a"), UpdateError::updateCheck("a"));
    EXPECT_NE(UpdateError::updateCheck("a"), UpdateError::updateCheck("b"));
    EXPECT_NE(UpdateError::noDevice(), UpdateError::noneAvailable());
}

TEST_F(UpdateVersions, AnErrorIsShownWithItsText)
{
    auto presenter = std::make_shared<quiven::test::AnsweringAlertPresenter>();
    // The presenter is shared by the whole process, so it is taken out again at the end of the
    // test.
    quiven::UserAlert::setPresenter(presenter);
    UpdateError::updateCheck("timeout").showAlert();
    UpdateError::noneAvailable().showAlert();
    // The alerts are presented through the main queue, which has to be run here before they show
    // up. The assertion keeps the indexed reads below from running with fewer than two alerts.
    ASSERT_TRUE(platform::dispatch::runMainUntil([&] { return presenter->shown.size() == 2; }, std::chrono::seconds(10)));
    // An ordinary error puts the fixed title first and its own text below it, in the critical
    // style.
    EXPECT_EQ(presenter->shown[0].messageText, "Update Failed");
    EXPECT_EQ(presenter->shown[0].informativeText, "There was a problem while looking for updates: timeout");
    EXPECT_EQ(presenter->shown[0].style, quiven::AlertStyle::critical);
    // "No updates are available." alone: no "Update Failed" title.
    EXPECT_EQ(presenter->shown[1].messageText, "No updates are available.");
    EXPECT_EQ(presenter->shown[1].informativeText, "");
    EXPECT_EQ(presenter->shown[1].style, quiven::AlertStyle::informational);
    for (const auto& shown : presenter->shown) {
        ASSERT_EQ(shown.buttons.size(), 1u);
        EXPECT_EQ(shown.buttons[0].title, "OK");
    }
    // The code is a fixed string separate from the shown text, so rewording a message does not
    // change it.
    EXPECT_EQ(UpdateError(UpdateError::verificationFailed()).code(), "UPDATE_VERIFICATION_ERROR");
    quiven::UserAlert::setPresenter(nullptr);
}

}  // namespace
