// The help links over a program's strings table: defaults, translations that are no address,
// and links that stay as first read.
#include "platform/bundle/Bundle.h"
#include "platform/oslog/OSLog.h"
#include "security/links/HelpLinkConstants.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace quiven;

namespace {

// Writes the table under the name the links look for and returns its folder. The stream is a
// temporary, so it is flushed and closed before the return. The caller must keep the QTemporaryDir
// alive, because its destructor deletes the folder.
std::string tableFolder(const QTemporaryDir& dir, const std::string& json)
{
    const std::string folder = dir.path().toStdString();
    std::ofstream(folder + "/Localizable.json") << json;
    return folder;
}

// Lets a loop visit the links by number. It relies on the enumerators running from 0 without gaps,
// and the index must stay below kHelpLinkCount.
HelpLink linkAt(std::size_t i)
{
    return static_cast<HelpLink>(i);
}

}  // namespace

TEST(HelpLinks, WithoutATableEveryTextIsItsDefaultAndEveryAddressParses)
{
    QTemporaryDir empty;
    HelpLinks links(empty.path().toStdString());
    for (std::size_t i = 0; i < kHelpLinkCount; ++i) {
        const HelpLink link = linkAt(i);
        const std::string fallback = defaultHelpLinkText(link);
        EXPECT_EQ(links.text(link), fallback) << helpLinkEntry(link).key;
        // Entries marked as having no address must give none. For the others the parsed address
        // has to print back as exactly the default text, so a default that QUrl would rewrite
        // fails here.
        if (helpLinkEntry(link).address == HelpLinkAddress::none) {
            EXPECT_FALSE(links.address(link)) << helpLinkEntry(link).key;
        } else {
            ASSERT_TRUE(links.address(link)) << helpLinkEntry(link).key;
            EXPECT_EQ(links.address(link)->toString().toStdString(), fallback);
        }
        const bool mail = link == HelpLink::contactSupportBase;
        EXPECT_TRUE(fallback.starts_with(mail ? "mailto:" : "https://")) << fallback;
    }
    EXPECT_TRUE(defaultHelpLinkText(HelpLink::supportDFU).ends_with("/hw/dfu"));
    EXPECT_TRUE(defaultHelpLinkText(HelpLink::infoCabling).ends_with("/dorvex/cabling"));
}

TEST(HelpLinks, ModuleConstantsOfAProgramWithoutTranslationsAreTheDefaults)
{
    // These functions take no folder, so the expectation holds as long as the test program's main
    // bundle has no translated links when they are first read.
    EXPECT_EQ(SUPPORT_DFU_URL_STRING(), defaultHelpLinkText(HelpLink::supportDFU));
    ASSERT_TRUE(SUPPORT_DFU_URL());
    EXPECT_EQ(SUPPORT_DFU_URL()->path(), "/hw/dfu");
    EXPECT_EQ(CONTACT_SUPPORT_BASE_URL().scheme(), "mailto");
    EXPECT_EQ(CLOUD_TOS_URL_STRING(), defaultHelpLinkText(HelpLink::cloudTOS));
    // Equal addresses show that repeated calls return a reference to one kept object, not a new
    // one each time.
    EXPECT_EQ(&SUPPORT_SITE_URL(), &SUPPORT_SITE_URL());
}

TEST(HelpLinks, ATranslationThatIsNoAddress)
{
    QTemporaryDir dir;
    HelpLinks links(tableFolder(dir, R"({"QUIVEN_URL_SUPPORT_DFU": "see the manual",
                                         "QUIVEN_URL_STORE": "no store here",
                                         "QUIVEN_URL_CONTACT": "https://example.org/kontakt",
                                         "QUIVEN_URL_PWD_RESET": "not one either"})"));
    // Capturing has to begin before the links are read below, since the complaint about the store
    // link is looked for in this log.
    platform::oslog::ScopedCapture log;

    // For this link a bad translation is still shown as text, and just the address is missing.
    EXPECT_EQ(links.text(HelpLink::supportDFU), "see the manual");
    EXPECT_FALSE(links.address(HelpLink::supportDFU));

    // A required link keeps its default, text and address alike, and says why.
    EXPECT_EQ(links.text(HelpLink::storeSite), defaultHelpLinkText(HelpLink::storeSite));
    ASSERT_TRUE(links.address(HelpLink::storeSite));
    EXPECT_EQ(links.address(HelpLink::storeSite)->toString().toStdString(), defaultHelpLinkText(HelpLink::storeSite));
    EXPECT_TRUE(log.contains("QUIVEN_URL_STORE: \"no store here\" is not an address"));

    EXPECT_EQ(links.text(HelpLink::contactQuiven), "https://example.org/kontakt");
    EXPECT_EQ(links.address(HelpLink::contactQuiven)->host(), "example.org");
    // The text of a translation that does not parse is kept here too, unlike that of the store
    // link above.
    EXPECT_EQ(links.text(HelpLink::cloudPasswordReset), "not one either");
}

TEST(HelpLinks, ALinkReadOnceStaysWhenTheLanguageChanges)
{
    QTemporaryDir english, german;
    const std::string englishFolder = tableFolder(english, R"({"QUIVEN_URL_SUPPORT": "https://help.example.org/en/"})");
    const std::string germanFolder = tableFolder(german, R"({"QUIVEN_URL_SUPPORT": "https://help.example.org/de/",
                                                             "QUIVEN_URL_CONTACT": "https://example.org/kontakt"})");
    // Made before a bundle is installed, which works because the table is looked up on the first
    // read of a link, not on construction.
    HelpLinks links;  // the main bundle's, as each link is first read
    platform::bundle::installMain({.resourceDirectory = englishFolder});
    EXPECT_EQ(links.text(HelpLink::supportSite), "https://help.example.org/en/");

    // The support link was read under the English table and must keep that text and address. The
    // contact link has not been read yet and stands in the German table alone, so getting it
    // proves that the new bundle is in use and that links are fixed one by one.
    platform::bundle::installMain({.resourceDirectory = germanFolder});
    EXPECT_EQ(links.text(HelpLink::supportSite), "https://help.example.org/en/");
    EXPECT_EQ(links.address(HelpLink::supportSite)->path(), "/en/");
    EXPECT_EQ(links.text(HelpLink::contactQuiven), "https://example.org/kontakt");
    // The main bundle is shared by the whole process. Without this reset, later tests would look
    // into a folder that is deleted when this test ends.
    platform::bundle::installMain({});
}

TEST(HelpLinks, ParseWantsAnAbsoluteAddressInStrictForm)
{
    // A path such as /hw/dfu is refused because it has no scheme, and a space inside the host is
    // refused instead of being repaired.
    const std::pair<const char*, bool> cases[] = {
        {"https://go.example.org/hw/dfu", true}, {"mailto:help@example.org", true}, {"", false},
        {"see the manual", false},               {"/hw/dfu", false},               {"https://exa mple.org/", false},
    };
    for (const auto& [text, parses] : cases)
        EXPECT_EQ(HelpLinks::parse(text).has_value(), parses) << text;
}
