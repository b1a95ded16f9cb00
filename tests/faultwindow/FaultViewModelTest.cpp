// The fault window's model: paging, the title, time and priority lines, the wording chosen for
// the locale from the message files, and the help link. Message files are fixtures of the test.
#include "faultwindow/model/FaultViewModel.h"

#include "platform/bundle/Bundle.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// Gives a fault that is marked visible but has no time stamp. A test that needs a time sets ts on
// the result itself.
FaultInfo fault(std::optional<std::string> event, std::optional<FaultPriority> prio = std::nullopt)
{
    FaultInfo f;
    f.event = std::move(event);
    f.prio = prio;
    f.visible = true;
    return f;
}

// Each fault becomes one page, in the given order, with no secondary button, no button title and
// an empty action. Tests about the secondary button therefore build their pages by hand. The
// vector is taken by value, so its faults can be moved out.
FaultViewModel model(std::vector<FaultInfo> faults, std::optional<std::string> name = std::nullopt)
{
    std::vector<FaultViewConfig> pages;
    for (auto& f : faults)
        pages.push_back({std::move(f), false, std::nullopt, {}});
    return FaultViewModel(std::move(pages), std::move(name));
}

class FaultWindowModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The wording comes from the fixture folder, so the bundle has to be installed before a
        // model is asked for text. The locale is fixed too, or the expected strings would depend
        // on the host's language.
        platform::bundle::installMain({.resourceDirectory = QV_FAULT_WINDOW_FIXTURES});
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    }
    void TearDown() override
    {
        // The main bundle and the default locale belong to the whole process. Tests change the
        // locale while they run, so both are put back for whatever runs next.
        platform::bundle::installMain({});
        QLocale::setDefault(QLocale::c());
    }
};

}  // namespace

TEST_F(FaultWindowModel, PagesCountFromOneAndWrapBothWays)
{
    auto vm = model({fault("a"), fault("b"), fault("c")});
    EXPECT_EQ(vm.nbrFaultsText(), "1/3");
    vm.next();
    EXPECT_EQ(vm.nbrFaultsText(), "2/3");
    EXPECT_EQ(vm.currentFault().event, "b");
    vm.next();
    // Two steps from 2/3: the first reaches 3/3, the second wraps to 1/3.
    vm.next();
    EXPECT_EQ(vm.nbrFaultsText(), "1/3");  // from the last to the first
    vm.previous();
    EXPECT_EQ(vm.nbrFaultsText(), "3/3");  // from the first to the last
    EXPECT_EQ(vm.currentFault().event, "c");

    // With no pages there is nothing to wrap around. Stepping either way has to leave the index at
    // 0, and asking for text must still work.
    auto none = model({});
    none.next();
    none.previous();
    EXPECT_EQ(none.currentIdx(), 0);
    EXPECT_EQ(none.infoText(), "");
}

TEST_F(FaultWindowModel, TitlePriorityAndTime)
{
    EXPECT_EQ(model({fault("a")}).titleText(), "Fault Detected");
    EXPECT_EQ(model({fault("a")}, "Studio").titleText(), "Fault Detected on Device \u201CStudio\u201D");
    EXPECT_EQ(model({fault("a", FaultPriority::medium)}).priorityText(), "Priority: Medium");
    EXPECT_EQ(model({fault("a", FaultPriority::low)}).priorityText(), "Priority: Low");
    EXPECT_EQ(model({fault("a", FaultPriority::high)}).priorityText(), "Priority: High");
    EXPECT_EQ(model({fault("a")}).priorityText(), std::nullopt);
    EXPECT_EQ(model({fault("a")}).faultTimeText(), std::nullopt);

    FaultInfo timed = fault("a");
    // The day count gives midnight UTC, and 9 hours and 41 minutes are added to it. The texts
    // below show the same 9:41 only while the local zone is UTC.
    timed.ts = Date(std::chrono::sys_days(std::chrono::year(2026) / 12 / 17).time_since_epoch() + std::chrono::hours(9) +
                    std::chrono::minutes(41));
    // Medium date, short time (TZ=UTC in the test's environment); the blank before "AM" differs
    // between locale data versions.
    const std::string english = model({timed}).faultTimeText().value_or("");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Together with the check of the last two characters it leaves the blank between them open.
    EXPECT_EQ(english.rfind("Dec 17, 2026, 9:41", 0), 0u) << english;
    EXPECT_EQ(english.substr(english.size() - 2), "AM") << english;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(model({timed}).faultTimeText(), "17. Dez. 2026, 09:41");
}

TEST_F(FaultWindowModel, WordingFollowsTheLocaleAndJoinsWithOneBlank)
{
    // One lookup: the default locale, the event, and the full text expected for the pair.
    struct Row {
        const char* locale;
        const char* event;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"de_CH", "test.languages", "Deutsch Impact"},  // "de" occurs in de_CH; no "es" or "en" action
        {"fr_FR", "test.languages", "English Impact"},
        {"en_US", "test.languages", "English Impact"},
        {"fr_FR", "test.neither", ""},  // nothing collected: no blank either
        {"en_US", "test.infoonly", "Only the information."},
        {"en_US", "no.such.event", ""},
    };
    for (const auto& row : rows) {
        // The locale is set before the model is built, so each row gets a new model under its own
        // locale.
        QLocale::setDefault(QLocale(QString::fromLatin1(row.locale)));
        EXPECT_EQ(model({fault(row.event)}).infoText(), row.text) << row.locale << " " << row.event;
    }
}

TEST_F(FaultWindowModel, TheHelpLinkIsTheFirstLinksAddress)
{
    EXPECT_EQ(model({fault("test.languages")}).moreInfoURL(), "https://support.quiven.example/faults/test.languages");
    // The absence of a link is reported as none. An event can have wording and still no link:
    // "test.infoonly" gives text in the test above.
    for (const char* event : {"test.neither", "test.infoonly", "test.badurl", "no.such.event"})
        EXPECT_EQ(model({fault(event)}).moreInfoURL(), std::nullopt) << event;
    EXPECT_EQ(model({fault(std::nullopt)}).moreInfoURL(), std::nullopt);
}

TEST_F(FaultWindowModel, ActionTitlesAndThePagesOwnAction)
{
    EXPECT_EQ(captureLogsButtonTitle(), "Capture Logs...");
    EXPECT_EQ(registerDeviceButtonTitle(), "Register Device...");
    // The action captures this counter by reference, so it is declared before the model that keeps
    // the action.
    int runs = 0;
    FaultViewModel vm({{fault("a"), true, captureLogsButtonTitle(), [&] { ++runs; }}, {fault("b"), false, std::nullopt, {}}},
                      std::nullopt);
    EXPECT_TRUE(vm.hasSecondaryButton());
    EXPECT_EQ(vm.secondaryButtonTitle(), "Capture Logs...");
    // The getter only hands the action over. The second pair of parentheses runs it, which is why
    // the counter stands at 1 afterwards.
    vm.secondaryButtonAction()();
    EXPECT_EQ(runs, 1);
    vm.next();
    EXPECT_FALSE(vm.hasSecondaryButton());
    // The second page was given an empty action, and the result tests as false. A caller has to
    // check it, or hasSecondaryButton(), before calling it.
    EXPECT_FALSE(vm.secondaryButtonAction());
}
