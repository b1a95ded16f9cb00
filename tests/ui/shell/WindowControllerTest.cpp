// The main window: its toolbar, the tab switching with the Usage height remembered, the settings
// state, the fixed width, and the feedback mail.
#include "ShellFixture.h"

#include "ui/shell/SegmentedControl.h"
#include "ui/shell/ToolbarItemIdentifier.h"
#include "ui/status/DeviceSummary.h"

#include "platform/defaults/Defaults.h"

#include <QtCore/QProcess>
#include <QtCore/QUrlQuery>
#include <QtCore/QVariantAnimation>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <regex>

namespace shell_test {

using quiven::shell::ToolbarItemIdentifier;
using quiven::shell::WindowController;

namespace {

// Adds nothing to the fixture but gives the tests their suite name. The headless test starts
// itself again by that name, so renaming the suite or that test means changing its filter too.
class MainWindow : public ShellFixture {};

// The child run of the headless test gets the launch option as the application gets it, before
// anything reads the launch options (they are read once per process).
constexpr const char* kHeadlessChild = "QV_SHELL_HEADLESS_CHILD";
// The value is of no interest. Initialising a namespace-scope constant runs the lambda before
// main(), which is early enough for the option; without the environment variable it does nothing.
const bool headlessOptionInstalled = [] {
    if (std::getenv(kHeadlessChild))
        platform::defaults::Defaults::installArguments(std::vector<std::string>{"-resetDefaults", "YES"});
    return true;
}();

// The same window with the editor turned off, which takes away the Label segment and its view.
class MainWindowWithoutEditor : public ShellFixture {
protected:
    bool editorEnabled() const override { return false; }
};

// Splits at each line break and always adds what follows the last one: "a\nb" gives two lines,
// "a\n" gives "a" and an empty line, and an empty text gives one empty line. The line counts in
// the feedback tests therefore also catch a trailing break.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        out.push_back(text.substr(start, at - start));
    out.push_back(text.substr(start));
    return out;
}

}  // namespace

TEST(ToolbarItemIdentifiers, RawValuesRoundTripExactly)
{
    const std::pair<ToolbarItemIdentifier, const char*> cases[] = {
        {ToolbarItemIdentifier::segmentedMenu, "SegmentedMenuToolbarItem"},
        {ToolbarItemIdentifier::feedbackButton, "FeedbackToolbarButton"},
        {ToolbarItemIdentifier::settingsButton, "SettingsToolbarButton"},
    };
    for (auto [identifier, text] : cases) {
        EXPECT_EQ(quiven::shell::rawValue(identifier), text);
        EXPECT_EQ(quiven::shell::toolbarItemIdentifier(text), identifier);
    }
    // Near misses in case, trailing space, emptiness and length: the lookup has to match the whole
    // text exactly, and anything else gives nullopt.
    for (const char* other : {"segmentedMenuToolbarItem", "SettingsToolbarButton ", "", "Feedback"})
        EXPECT_EQ(quiven::shell::toolbarItemIdentifier(other), std::nullopt) << other;
    EXPECT_EQ(WindowController::allToolbarItemIdentifiers().size(), 3u);
    EXPECT_EQ(WindowController::centeredToolbarItemIdentifiers(),
              std::vector<ToolbarItemIdentifier>{ToolbarItemIdentifier::segmentedMenu});
    // Vectors compare in order, so this also fixes that feedback comes before settings.
    EXPECT_EQ(WindowController::trailingToolbarItemIdentifiers(),
              (std::vector<ToolbarItemIdentifier>{ToolbarItemIdentifier::feedbackButton, ToolbarItemIdentifier::settingsButton}));
}

TEST_F(MainWindow, FreshStartShowsUsageAtTheDefaultSizeWithItsToolbar)
{
    openWindow();
    EXPECT_EQ(controller->contentSize(), QSize(785, 568));
    // The first size is set directly; only a later change of tab animates.
    EXPECT_EQ(controller->resizeAnimation(), nullptr);
    EXPECT_EQ(window()->windowTitle(), "quiven");
    EXPECT_FALSE(window()->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(controller->toolbar()->objectName(), "QuivenMainWindow-Toolbar");
    auto* tabs = controller->segmentedControl();
    ASSERT_EQ(tabs->segmentCount(), 3);
    // selectTab works with tags, and tags and positions agree here, which lets the other tests use
    // one number for both.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tabs->tag(i), i);
    EXPECT_EQ(tabs->label(0), "Usage");
    EXPECT_EQ(tabs->label(1), "Status");
    EXPECT_EQ(tabs->label(2), "Label");
    EXPECT_EQ(tabs->selectedSegment(), 0);
    EXPECT_FALSE(controller->settingsButton()->isChecked());
    EXPECT_EQ(visibleTab(), "usage");
    EXPECT_TRUE(controller->isResizable());
    // Equal limits fix the width, so "resizable" on the Usage tab concerns the height alone.
    EXPECT_EQ(window()->minimumWidth(), 785);
    EXPECT_EQ(window()->maximumWidth(), 785);
    for (ToolbarItemIdentifier id : WindowController::allToolbarItemIdentifiers())
        EXPECT_NE(controller->toolbarItem(id), nullptr) << quiven::shell::rawValue(id).toStdString();
    EXPECT_EQ(controller->toolbarItem(ToolbarItemIdentifier::feedbackButton)->size(), QSize(78, 22));
    EXPECT_EQ(controller->toolbarItem(ToolbarItemIdentifier::feedbackButton)->toolTip(), "Send feedback to quiven");
    EXPECT_EQ(controller->settingsButton()->toolTip(), "Settings");
}

TEST_F(MainWindow, LeavingATallUsageSavesItsHeightAndComingBackRestoresIt)
{
    openWindow();
    // Taller than the default 568, so there is a height worth saving when the tab is left.
    dragToHeight(700);
    controller->selectTab(1);
    EXPECT_EQ(controller->oldUsageContentSize(), QSize(785, 700));
    EXPECT_FALSE(controller->isResizable());
    // Leaving Usage starts the animation but does not run it; the height is still 700 until
    // finishResize brings it to its end.
    QVariantAnimation* shrink = controller->resizeAnimation();
    ASSERT_NE(shrink, nullptr);
    EXPECT_EQ(shrink->duration(), 500);
    EXPECT_EQ(shrink->easingCurve(), quiven::easingCurve(quiven::MediaTimingFunction::easeInEaseOut));
    EXPECT_EQ(controller->contentSize().height(), 700);  // the animation has not moved yet
    finishResize();
    EXPECT_EQ(controller->contentSize(), QSize(785, 568));
    EXPECT_EQ(visibleTab(), "status");

    // Status, Label and Settings share one size.
    controller->selectTab(2);
    // The target equals the present size, so no animation is made at all.
    EXPECT_EQ(controller->resizeAnimation(), nullptr);
    controller->showSettings();
    controller->selectTab(1);
    EXPECT_EQ(controller->resizeAnimation(), nullptr);
    EXPECT_EQ(controller->contentSize(), QSize(785, 568));

    // The saved 700 is the target now, though three other views were shown in between: moving
    // among those does not touch the saved size.
    controller->selectTab(0);
    EXPECT_TRUE(controller->isResizable());
    finishResize();
    EXPECT_EQ(controller->contentSize(), QSize(785, 700));
    // Restoring does not use up the saved size; it is replaced or dropped only when Usage is left
    // again.
    EXPECT_EQ(controller->oldUsageContentSize(), QSize(785, 700));

    // Leaving at the default height saves nothing and forgets the older height.
    dragToHeight(568);
    controller->selectTab(1);
    EXPECT_EQ(controller->oldUsageContentSize(), std::nullopt);
    EXPECT_EQ(controller->resizeAnimation(), nullptr);
    controller->selectTab(0);
    finishResize();
    EXPECT_EQ(controller->contentSize(), QSize(785, 568));
}

TEST_F(MainWindow, SelectingUsageAgainGoesBackToTheSavedOrDefaultSize)
{
    openWindow();
    dragToHeight(640);
    // Usage is already shown, so the 640 was never saved by leaving it. With nothing saved the
    // target is the default, and the window shrinks from 640 to 568.
    controller->selectTab(0);
    ASSERT_NE(controller->resizeAnimation(), nullptr);
    finishResize();
    EXPECT_EQ(controller->contentSize(), QSize(785, 568));
}

TEST_F(MainWindow, SettingsClearTheSegmentsAndAnySegmentTurnsTheButtonOff)
{
    openWindow();
    controller->showSettings();
    // -1 stands for no segment: the settings are not one of the tabs, so no tab may look selected
    // beside the button.
    EXPECT_EQ(controller->segmentedControl()->selectedSegment(), -1);
    EXPECT_TRUE(controller->settingsButton()->isChecked());
    EXPECT_EQ(visibleTab(), "settings");
    // A click on the button while the settings are shown leaves both as they are.
    controller->settingsButton()->click();
    EXPECT_TRUE(controller->settingsButton()->isChecked());
    EXPECT_EQ(visibleTab(), "settings");
    // Goes through the segment's own button, not selectTab, so the connection from a user's click
    // to the window is tested as well.
    controller->segmentedControl()->segmentButton(1)->click();
    EXPECT_FALSE(controller->settingsButton()->isChecked());
    EXPECT_EQ(controller->segmentedControl()->selectedSegment(), 1);
    EXPECT_EQ(visibleTab(), "status");
}

TEST_F(MainWindowWithoutEditor, TwoSegmentsAndTheLabelTagSelectsNothingNew)
{
    openWindow();
    // The view is not even made, so code that uses it has to allow for null.
    EXPECT_EQ(main()->epdChildView, nullptr);
    ASSERT_EQ(controller->segmentedControl()->segmentCount(), 2);
    controller->selectTab(1);
    // There is no segment with tag 2 here; the selection and the view stay on Status instead of
    // going blank.
    controller->selectTab(2);
    EXPECT_EQ(controller->segmentedControl()->selectedSegment(), 1);
    EXPECT_EQ(visibleTab(), "status");
    // The menu reaches the Label tab by another way and has to be just as harmless.
    main()->labelMenuItem();
    EXPECT_EQ(visibleTab(), "status");
}

TEST_F(MainWindow, FeedbackNamesTheVersionsAndBothDevices)
{
    openWindow();
    const auto body = lines(controller->feedbackBody());
    // Three fixed lines and one for each of the two devices. Fatal, because the lines are indexed
    // below.
    ASSERT_EQ(body.size(), 5u) << controller->feedbackBody();
    EXPECT_EQ(body[0], "App Version: 2.4.1 (311)");
    // The version depends on the machine, so only its form is checked. regex_match covers the
    // whole line, so nothing may follow the third number.
    EXPECT_TRUE(std::regex_match(body[1], std::regex("Linux Version: [0-9]+\\.[0-9]+\\.[0-9]+"))) << body[1];
    EXPECT_EQ(body[2], "Devices:");
    const auto devices = client->connectedDevices();
    ASSERT_EQ(devices.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto s = quiven::deviceSummary(*client, devices[i]);
        // The device lines start at index 3 and keep the order of connectedDevices().
        EXPECT_EQ(body[3 + i], "- " + s.name + " Type: " + s.type + ", Firmware Version: " + s.firmware + ", Config: " + s.config);
        // The line above would also match if summary and mail both said "Unknown", so a real type
        // is demanded separately.
        EXPECT_NE(s.type, "Unknown");
    }

    controller->sendFeedback();
    ASSERT_EQ(opened.size(), 1u);
    const QUrl url(QString::fromStdString(opened[0]));
    EXPECT_EQ(url.scheme(), "mailto");
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Feedback");
    // Decoding the link gives back the exact text, so line breaks, spaces and signs such as "+"
    // and "&" have to be encoded when it is built.
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded).toStdString(), controller->feedbackBody());
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(MainWindow, FeedbackWithoutDevicesHasTwoLines)
{
    plug(kDorvex, false);
    plug(kTessuk, false);
    // Unplugging reaches the client with a delay, so the window opens only once the list is empty.
    ASSERT_TRUE(waitUntil([&] { return client->connectedDevices().empty(); }));
    openWindow();
    const auto body = lines(controller->feedbackBody());
    // The "Devices:" heading goes together with the device lines: five lines less three.
    ASSERT_EQ(body.size(), 2u) << controller->feedbackBody();
    EXPECT_EQ(body[0], "App Version: 2.4.1 (311)");
}

TEST_F(MainWindow, AppVersionFromWhatTheInfoHolds)
{
    openWindow();
    // An empty string counts as missing, and so does a value that is not a string: with the number
    // 7 and an empty build nothing usable is left, which gives "Unknown". With one usable value
    // that one stands alone, without brackets.
    const std::pair<nlohmann::json, std::string> cases[] = {
        {{{"CFBundleShortVersionString", "2.4.1"}, {"CFBundleVersion", "311"}}, "2.4.1 (311)"},
        {{{"CFBundleShortVersionString", ""}, {"CFBundleVersion", "311"}}, "311"},
        {{{"CFBundleShortVersionString", "2.4.1"}}, "2.4.1"},
        {{{"CFBundleShortVersionString", 7}, {"CFBundleVersion", ""}}, "Unknown"},
        {nlohmann::json::object(), "Unknown"},
    };
    for (const auto& [info, expected] : cases) {
        // The body reads the bundle's info each time it is built, so one window serves all cases.
        platform::bundle::installMain({.identifier = "com.quiven.app.quivenApp", .info = info});
        EXPECT_EQ(lines(controller->feedbackBody())[0], "App Version: " + expected) << info.dump();
    }
}

TEST_F(MainWindow, ADeviceWithoutRecordsIsUnknown)
{
    // Works from the client alone, so no window is opened. A device with no records gives a filled
    // summary with placeholder words, not a failure.
    const auto s = quiven::deviceSummary(*client, kUnknown);
    EXPECT_EQ(s.type, "Unknown");
    EXPECT_EQ(s.firmware, "Unknown");
    EXPECT_EQ(s.config, "Unknown");
}

TEST_F(MainWindow, AMailClientThatDoesNotOpenIsReported)
{
    openWindow();
    // Makes the opener report failure, so sendFeedback has to tell the user itself.
    openerWorks = false;
    controller->sendFeedback();
    ASSERT_EQ(alerts->shown.size(), 1u);
    const quiven::Alert& alert = alerts->shown[0];
    EXPECT_EQ(alert.windowTitle, "Can't Send Feedback");
    // The blank line shows that heading and explanation are both in the message text, which is why
    // the informative text is empty.
    EXPECT_NE(alert.messageText.find("\n\n"), std::string::npos) << alert.messageText;
    EXPECT_TRUE(alert.informativeText.empty());
    ASSERT_EQ(alert.buttons.size(), 1u);
    EXPECT_EQ(alert.buttons[0].title, "OK");
}

TEST_F(MainWindow, TheWindowComesBackWhereItWasClosed)
{
    openWindow();
    window()->move(7, 21);
    // Lets the move take effect before the window closes, since the frame is saved from where the
    // window is then.
    QCoreApplication::processEvents();
    window()->close();
    const auto saved = platform::defaults::Defaults::standard().string("NSWindow Frame quivenMainWindow");
    ASSERT_TRUE(saved);
    // Left, top and width are fixed; the height follows in the string but is left open here.
    EXPECT_EQ(saved->rfind("7 21 785 ", 0), 0u) << *saved;
    // The old controller is destroyed first. Assigning alone would build the new one while the old
    // still lived, and two windows would share one saved frame.
    controller.reset();
    controller = std::make_unique<WindowController>(registry);
    // The frame is restored on construction, without the window having been shown.
    EXPECT_EQ(window()->frameGeometry().topLeft(), QPoint(7, 21));
    EXPECT_EQ(controller->contentSize(), QSize(785, 568));
}

// A frame saved where this screen has no room (another, larger screen) comes back inside the
// screen's available area, its top left corner first.
TEST_F(MainWindow, AFrameSavedOffTheScreenComesBackOnIt)
{
    platform::defaults::Defaults::standard().set("NSWindow Frame quivenMainWindow", "5000 -300 785 638");
    controller = std::make_unique<WindowController>(registry);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window()->frameGeometry();
    // Left may be anywhere inside the screen, but the top of -300 has to become exactly the top of
    // the available area.
    EXPECT_GE(frame.left(), available.left());
    EXPECT_EQ(frame.top(), available.top());
    // QRect::right() is left + width - 1. On an area 1024 wide from 0 the limit is 1023. On one
    // 640 wide the 785 wide window cannot fit, so the limit becomes 784: the left edge stays on
    // the screen and the right one runs over.
    EXPECT_LE(frame.right(), std::max(available.right(), available.left() + frame.width() - 1));
}

TEST_F(MainWindow, AResetDefaultsRunShowsNoWindow)
{
    // The child's half of the test: the same test runs in a second process, and the variable tells
    // it which part it is.
    if (std::getenv(kHeadlessChild)) {
        // Checked first, as without the option a hidden window would prove nothing about it.
        ASSERT_TRUE(quiven::Preferences::shared().quivenLaunchResetDefaults);
        controller = std::make_unique<WindowController>(registry);
        controller->showWindow();
        EXPECT_FALSE(window()->isVisible());
        ASSERT_NE(main(), nullptr);  // the controller is made all the same
        return;
    }
    // The launch options are read once per process, so this process cannot switch to the headless
    // case and starts its own program again with the variable set.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kHeadlessChild, "1");
    child.setProcessEnvironment(environment);
    // Error output joins the normal output, so that a failure in the child appears whole in the
    // messages below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=MainWindow.AResetDefaultsRunShowsNoWindow"});
    // In milliseconds, so two minutes for the child to start and finish.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    // Kept apart from the exit code, which has no meaning after a crash.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A filter that matches no test can also end with exit code 0, so the summary has to say that
    // one test ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    // This run has no headless option: its window shows.
    openWindow();
    // The counterpart in the same environment: it shows that the window stays hidden in the child
    // because of the option and not because windows cannot show here.
    EXPECT_TRUE(window()->isVisible());
}

}  // namespace shell_test
