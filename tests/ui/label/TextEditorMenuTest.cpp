// The text element's editor on its own: the title, the folded texts it reports, the preview
// after the pause (the pause in the test's hands) and the commit on Return.
#include "ManualDebounce.h"

#include "support/ProcessEventsUntil.h"
#include "ui/kit/KitApplication.h"
#include "ui/label/EPDTextEditorMenuView.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace quiven;
using labeltest::ManualDebounce;

namespace {

// One call of a preview or commit callback, kept as a value, so that comparing two vectors checks
// text, flag, number and order of the reports together.
struct Reported {
    std::string text;
    bool changeAll;
    // Compares member by member; the vector comparisons in the tests rely on it.
    bool operator==(const Reported&) const = default;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside
// Reported. A failing comparison then prints "Hi" all instead of raw bytes.
void PrintTo(const Reported& r, std::ostream* os) { *os << '"' << r.text << "\" " << (r.changeAll ? "all" : "one"); }

// Fixture for editor views whose pause is run by hand. Typing puts a task into debounce, elapse
// runs the tasks that were not cancelled, and the callbacks append to previews and commits. Views
// made in the same test share all three, so a test with several views has to clear the vectors or
// look at the last entry.
class TextEditorMenu : public test::KitTest {
protected:
    // The starter is set for the whole class of views, not for one, so it has to be in place
    // before a test types into the view it made.
    void SetUp() override { debounce.install(); }
    // The installed starter points at this fixture's debounce and must not outlive it.
    void TearDown() override { ManualDebounce::uninstall(); }

    // Each call makes a new view model, so a second view starts with an empty text and Change All
    // on, whatever the first one was set to. Without withPreview the callback handed to the view
    // stays empty.
    std::unique_ptr<EPDTextEditorMenuView> make(std::optional<QString> name = QStringLiteral("Text"), bool withPreview = true)
    {
        EPDTextEditorMenuView::PreviewChange preview;
        if (withPreview)
            preview = [this](const std::string& text, bool all) { previews.push_back({text, all}); };
        // Both callbacks capture the fixture and not the view, so a report can still be recorded
        // after the view has been destroyed.
        auto view = std::make_unique<EPDTextEditorMenuView>(
            std::make_shared<EPDTextEditorMenuView::ViewModel>(), std::move(name), preview,
            [this](const std::string& text, bool all) { commits.push_back({text, all}); });
        view->setFixedWidth(225);
        view->show();
        return view;
    }
    // Sends one key press per character, so the field changes, and a preview starts, once for each
    // letter.
    static void type(EPDTextEditorMenuView& view, const QString& text) { QTest::keyClicks(view.textField(), text); }
    static void pressReturn(EPDTextEditorMenuView& view) { QTest::keyClick(view.textField(), Qt::Key_Return); }

    ManualDebounce debounce;
    std::vector<Reported> previews;
    std::vector<Reported> commits;
};

}  // namespace

TEST_F(TextEditorMenu, StartsEmptyWithChangeAllOnAndNamesTheKind)
{
    auto view = make(QStringLiteral("Time"));
    EXPECT_EQ(view->titleLabel()->text(), "Edit Time");
    EXPECT_EQ(view->textField()->text(), "");
    EXPECT_EQ(view->textField()->placeholderText(), "Custom text");
    EXPECT_TRUE(view->changeAllCheckbox()->isChecked());
    EXPECT_TRUE(view->viewModel()->isChangeAllEnabled());
    EXPECT_EQ(view->viewModel()->customText(), "");
    // The title and the caption of the checkbox are two separate labels, and the loop below looks
    // for the caption among them.
    EXPECT_TRUE(view->findChildren<QLabel*>().size() >= 2);
    bool hasChangeAll = false;
    for (auto* label : view->findChildren<QLabel*>())
        hasChangeAll |= label->text() == "Change All";
    EXPECT_TRUE(hasChangeAll);
    // Showing reports nothing.
    EXPECT_EQ(debounce.pending(), 0);
    // Zero blocks run confirms that merely showing the view has queued no preview.
    EXPECT_EQ(debounce.elapse(), 0);
    EXPECT_TRUE(previews.empty());
    EXPECT_TRUE(commits.empty());
}

TEST_F(TextEditorMenu, WithoutANameTheTitleIsEditAndABlank)
{
    auto view = make(std::nullopt);
    // The blank after "Edit" stays when there is no name to follow it.
    EXPECT_EQ(view->titleLabel()->text(), "Edit ");
}

TEST_F(TextEditorMenu, FourLettersWithinThePauseGiveOnePreviewWithAllFour)
{
    auto view = make();
    type(*view, QStringLiteral("abcd"));
    // One pending preview per keystroke, each cancelling the one before.
    ASSERT_EQ(debounce.tasks.size(), 4u);
    EXPECT_EQ(debounce.pending(), 1);
    EXPECT_TRUE(previews.empty());
    // The tasks for "a", "ab" and "abc" were cancelled by the keystroke after each, so only the
    // fourth runs.
    EXPECT_EQ(debounce.elapse(), 1);
    EXPECT_EQ(previews, (std::vector<Reported>{{"abcd", true}}));
    EXPECT_TRUE(commits.empty());
}

TEST_F(TextEditorMenu, ReturnBeforeThePauseCommitsAtOnceAndPreviewsAfter)
{
    auto view = make();
    type(*view, QStringLiteral("Hi"));
    pressReturn(*view);
    // Checked before elapse is called: the commit comes straight from the key press and does not
    // wait for the pause.
    EXPECT_EQ(commits, (std::vector<Reported>{{"Hi", true}}));
    EXPECT_TRUE(previews.empty());
    // The commit leaves the pending preview running.
    EXPECT_EQ(debounce.elapse(), 1);
    EXPECT_EQ(previews, (std::vector<Reported>{{"Hi", true}}));
}

TEST_F(TextEditorMenu, DeletingEverythingPreviewsAnEmptyTextAndReturnCommitsIt)
{
    auto view = make();
    type(*view, QStringLiteral("ab"));
    // Delivers "ab" and empties the task list, so the next count concerns the two deletions alone.
    debounce.elapse();
    QTest::keyClick(view->textField(), Qt::Key_Backspace);
    QTest::keyClick(view->textField(), Qt::Key_Backspace);
    // The first Backspace starts a preview of "a", the second cancels it and starts one of the
    // empty text; one block is left to run.
    EXPECT_EQ(debounce.elapse(), 1);
    pressReturn(*view);
    EXPECT_EQ(previews, (std::vector<Reported>{{"ab", true}, {"", true}}));
    EXPECT_EQ(commits, (std::vector<Reported>{{"", true}}));
    // Return in a field never typed into commits an empty text too.
    auto fresh = make();
    pressReturn(*fresh);
    EXPECT_EQ(commits.back(), (Reported{"", true}));
}

TEST_F(TextEditorMenu, AccentsAreFoldedAwayAndCapitalsKept)
{
    const std::pair<QString, std::string> cases[] = {
        {QString::fromUtf8("Caf\u00e9 \u00c9T\u00c9"), "Cafe ETE"},
        {QString::fromUtf8("Pr\u00eat \u00e0 na\u00efve"), "Pret a naive"},
        {QString::fromUtf8("\u00c5ngstr\u00f6m 42%"), "Angstrom 42%"},
        {QStringLiteral("Plain ASCII"), "Plain ASCII"},
    };
    for (const auto& [typed, folded] : cases) {
        SCOPED_TRACE(typed.toStdString());
        // The views of all cases record into the same vectors, so each case starts from empty ones
        // to be able to expect exactly one report.
        previews.clear();
        commits.clear();
        auto view = make();
        // Set through the view model, the text arrives as a single change, and the field has to
        // follow the model.
        view->viewModel()->setCustomText(typed);
        // Folding applies to what is reported, not to what is shown: the field keeps "Café" while
        // the callbacks get "Cafe".
        EXPECT_EQ(view->textField()->text(), typed);
        debounce.elapse();
        pressReturn(*view);
        EXPECT_EQ(previews, (std::vector<Reported>{{folded, true}}));
        EXPECT_EQ(commits, (std::vector<Reported>{{folded, true}}));
    }
}

TEST_F(TextEditorMenu, ChangeAllTravelsWithThePreviewAndTheCommit)
{
    // Cleared before typing: every report carries false.
    auto view = make();
    // The click goes to the checkbox and the check reads the view model, so this covers the way
    // from the widget to the model.
    QTest::mouseClick(view->changeAllCheckbox(), Qt::LeftButton);
    EXPECT_FALSE(view->viewModel()->isChangeAllEnabled());
    // Switching it starts no preview.
    EXPECT_EQ(debounce.pending(), 0);
    type(*view, QStringLiteral("xy"));
    debounce.elapse();
    pressReturn(*view);
    EXPECT_EQ(previews, (std::vector<Reported>{{"xy", false}}));
    EXPECT_EQ(commits, (std::vector<Reported>{{"xy", false}}));

    // Switched after the last keystroke, during the pause: the preview gets the new value.
    previews.clear();
    // A new view is used because the box of the first is already off; here a single click turns it
    // from on to off.
    auto second = make();
    type(*second, QStringLiteral("z"));
    QTest::mouseClick(second->changeAllCheckbox(), Qt::LeftButton);
    debounce.elapse();
    // The letter was typed while the box was on, yet false is reported: the flag is read when the
    // pause ends, not when the preview is started.
    EXPECT_EQ(previews, (std::vector<Reported>{{"z", false}}));
    // The other direction: a change made in the model must show in the checkbox.
    second->viewModel()->setIsChangeAllEnabled(true);
    EXPECT_TRUE(second->changeAllCheckbox()->isChecked());
}

TEST_F(TextEditorMenu, WithoutAPreviewCallbackOnlyCommitsArrive)
{
    auto view = make(QStringLiteral("Ring"), false);
    type(*view, QStringLiteral("abc"));
    // The pause is started even though nobody listens, so the block really runs here and has to
    // cope with the empty callback.
    EXPECT_EQ(debounce.elapse(), 1);
    pressReturn(*view);
    EXPECT_TRUE(previews.empty());
    EXPECT_EQ(commits, (std::vector<Reported>{{"abc", true}}));
}

TEST_F(TextEditorMenu, APreviewStartedBeforeTheViewWentStillArrives)
{
    auto view = make();
    type(*view, QStringLiteral("late"));
    // Destroying the view must not cancel the waiting preview, and the block may not reach back
    // into the view, since it runs only after this line.
    view.reset();
    EXPECT_EQ(debounce.elapse(), 1);
    EXPECT_EQ(previews, (std::vector<Reported>{{"late", true}}));
}

TEST_F(TextEditorMenu, TheApplicationsTimerDeliversThePreview)
{
    // Takes out the starter set by SetUp, so the pause is now a real one and the test has to
    // process events until the preview arrives.
    ManualDebounce::uninstall();
    auto view = make();
    type(*view, QStringLiteral("abcd"));
    // A loaded machine may pause between keystrokes too: only the last preview is certain.
    ASSERT_TRUE(test::processEventsUntil([&] { return !previews.empty() && previews.back().text == "abcd"; }));
    EXPECT_EQ(previews.back(), (Reported{"abcd", true}));
}
