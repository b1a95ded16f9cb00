// UserAlert through a scripted presenter: how parameters become an alert and which action a
// pressed button runs, the thread rule, call order, and alerts raised by actions.
#include "support/AnsweringAlertPresenter.h"

#include "alert/UserAlert.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/oslog/OSLog.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace quiven;
using platform::dispatch::Queue;

namespace {

// Answers each alert with the next scripted response (the first button when none is left) and
// records what it was shown, and where.
class ScriptedPresenter : public test::AnsweringAlertPresenter {
public:
    long runModal(const Alert& alert) override
    {
        onMain.push_back(Queue::main().isCurrent());
        if (log)
            log->push_back("alert " + alert.messageText);
        return AnsweringAlertPresenter::runModal(alert);
    }

    std::vector<bool> onMain;
    std::vector<std::string>* log = nullptr;
};

class UserAlertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's thread is the main thread.
        platform::dispatch::drainMain();
        presenter = std::make_shared<ScriptedPresenter>();
        presenter->log = &log;
        UserAlert::setPresenter(presenter);
    }
    void TearDown() override { UserAlert::setPresenter(nullptr); }

    AlertAction record(std::string what)
    {
        return [this, what] { log.push_back(what); };
    }

    std::shared_ptr<ScriptedPresenter> presenter;
    std::vector<std::string> log;
};

}  // namespace

// Each button runs its own action, whichever titles are left out; no titles give the default
// button, which runs the first action; a flag without a title is not used.
TEST_F(UserAlertTest, PressedButtonRunsItsOwnAction)
{
    struct Case {
        const char* name;
        std::optional<std::string> titles[3];
        bool destructive[3];
        long response;
        std::vector<Alert::Button> buttons;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {"no titles", {}, {}, 1000, {}, {"first"}},
        {"no titles, destructive flag only", {}, {true, true, true}, 1000, {}, {"first"}},
        {"only the third title", {std::nullopt, std::nullopt, "Third"}, {}, 1000, {{"Third", false}}, {"third"}},
        {"only the second title", {std::nullopt, "Second", std::nullopt}, {}, 1000, {{"Second", false}}, {"second"}},
        {"first and third, second pressed", {"First", std::nullopt, "Third"}, {}, 1001,
         {{"First", false}, {"Third", false}}, {"third"}},
        {"three, first destructive", {"Erase", "Later", "Cancel"}, {true, false, false}, 1000,
         {{"Erase", true}, {"Later", false}, {"Cancel", false}}, {"first"}},
        {"three, third pressed", {"A", "B", "C"}, {}, 1002, {{"A", false}, {"B", false}, {"C", false}}, {"third"}},
        {"closed otherwise", {"A", "B", std::nullopt}, {}, 0, {{"A", false}, {"B", false}}, {}},
        {"answer beyond the buttons", {"A", std::nullopt, std::nullopt}, {}, 1001, {{"A", false}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        presenter->log = nullptr;
        presenter->shown.clear();
        presenter->answers = {c.response};
        UserAlert::show({.title = "Title",
                         .message = c.name,
                         .firstButton = {c.titles[0], c.destructive[0]},
                         .secondButton = {c.titles[1], c.destructive[1]},
                         .thirdButton = {c.titles[2], c.destructive[2]},
                         .firstAction = record("first"),
                         .secondAction = record("second"),
                         .thirdAction = record("third")});
        // On the main thread the call has returned only after the action.
        EXPECT_EQ(log, c.ran);
        ASSERT_EQ(presenter->shown.size(), 1u);
        const Alert& shown = presenter->shown[0];
        ASSERT_EQ(shown.buttons.size(), c.buttons.size());
        for (size_t i = 0; i < c.buttons.size(); ++i) {
            EXPECT_EQ(shown.buttons[i].title, c.buttons[i].title);
            EXPECT_EQ(shown.buttons[i].hasDestructiveAction, c.buttons[i].hasDestructiveAction);
        }
    }
}

TEST_F(UserAlertTest, LeftOutPartsTakeTheirDefaults)
{
    UserAlert::show({.title = "Capture Logs", .message = "Send the logs?"});
    ASSERT_EQ(presenter->shown.size(), 1u);
    const Alert& shown = presenter->shown[0];
    EXPECT_EQ(shown.style, AlertStyle::informational);
    EXPECT_EQ(shown.windowTitle, "Capture Logs");
    EXPECT_EQ(shown.messageText, "Send the logs?");
    EXPECT_EQ(shown.informativeText, "");
    EXPECT_TRUE(shown.buttons.empty());
    EXPECT_EQ(shown.accessoryView, nullptr);

    UserAlert::show({.style = AlertStyle::critical, .title = "T", .message = "M", .information = "Details"});
    EXPECT_EQ(presenter->shown[1].style, AlertStyle::critical);
    EXPECT_EQ(presenter->shown[1].informativeText, "Details");
}

// From another thread the call returns at once; the alerts and their actions then run on the
// main thread in call order.
TEST_F(UserAlertTest, OffTheMainThreadReturnsAtOnceAndRunsInCallOrder)
{
    std::thread caller([this] {
        for (const char* n : {"1", "2", "3"})
            UserAlert::show({.title = "T", .message = n, .firstAction = record(std::string("action ") + n)});
    });
    caller.join();
    EXPECT_TRUE(presenter->shown.empty());
    EXPECT_TRUE(log.empty());

    ASSERT_TRUE(platform::dispatch::runMainUntil([&] { return log.size() == 6; }));
    EXPECT_EQ(log, (std::vector<std::string>{"alert 1", "action 1", "alert 2", "action 2", "alert 3", "action 3"}));
    EXPECT_EQ(presenter->onMain, (std::vector<bool>{true, true, true}));
}

// An alert that arrives while another one is open (its modal loop serves the main queue) waits
// until the open one and its action are done.
TEST_F(UserAlertTest, AnAlertArrivingDuringAModalRunWaitsForIt)
{
    presenter->duringRun = [this](const Alert& alert) {
        if (alert.messageText == "A")
            platform::dispatch::runMainUntil([] { return platform::dispatch::drainMain() == 0; });
    };
    std::thread caller([this] {
        UserAlert::show({.title = "T", .message = "A", .firstAction = record("action A")});
        UserAlert::show({.title = "T", .message = "B", .firstAction = record("action B")});
    });
    caller.join();
    ASSERT_TRUE(platform::dispatch::runMainUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<std::string>{"alert A", "action A", "alert B", "action B"}));
}

// An action that raises an alert runs it at once, inside the first call, ahead of alerts that
// other threads sent meanwhile.
TEST_F(UserAlertTest, AnAlertRaisedByAnActionRunsInsideTheFirstCall)
{
    UserAlert::show({.title = "T", .message = "outer", .firstAction = [this] {
                         UserAlert::show({.title = "T", .message = "inner", .firstAction = record("inner action")});
                         log.push_back("outer action goes on");
                     }});
    EXPECT_EQ(log, (std::vector<std::string>{"alert outer", "alert inner", "inner action", "outer action goes on"}));

    log.clear();
    std::thread caller([this] {
        UserAlert::show({.title = "T", .message = "A", .firstAction = [this] {
                             UserAlert::show({.title = "T", .message = "C", .firstAction = record("action C")});
                         }});
        UserAlert::show({.title = "T", .message = "B", .firstAction = record("action B")});
    });
    caller.join();
    ASSERT_TRUE(platform::dispatch::runMainUntil([&] { return log.size() == 5; }));
    EXPECT_EQ(log, (std::vector<std::string>{"alert A", "alert C", "action C", "alert B", "action B"}));
}

TEST_F(UserAlertTest, ABuiltAlertRunsTheActionOfItsAnswerAndIsShownUnchanged)
{
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = "Force the attach?";
    alert.addButton("Force");
    alert.addButton("Cancel").hasDestructiveAction = true;
    presenter->answers = {kAlertSecondButtonReturn};
    UserAlert::show(alert, record("first"), record("second"), record("third"));
    EXPECT_EQ(log, (std::vector<std::string>{"alert Force the attach?", "second"}));
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].style, AlertStyle::warning);
    ASSERT_EQ(presenter->shown[0].buttons.size(), 2u);
    EXPECT_TRUE(presenter->shown[0].buttons[1].hasDestructiveAction);
}

TEST_F(UserAlertTest, WithoutAPresenterTheAlertIsOnlyLogged)
{
    UserAlert::setPresenter(nullptr);
    platform::oslog::ScopedCapture capture;
    bool ran = false;
    UserAlert::show({.title = "Rename", .message = "The volume could not be renamed.", .information = "Busy",
                     .firstAction = [&] { ran = true; }});
    EXPECT_FALSE(ran);
    EXPECT_TRUE(capture.contains("Rename: The volume could not be renamed.: Busy"));
}
