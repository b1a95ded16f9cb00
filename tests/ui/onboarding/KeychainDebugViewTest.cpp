// The keychain debug window's content offscreen, driven through its buttons against the mock
// cloud and the keychain stand-in: the rows and their state colours, the error line, Delete and
// Dump from a row, a row without a state, and the window's picture.
#include "KeychainDebugFixture.h"

#include "../kit/KitApplication.h"
#include "support/LayoutFaults.h"
#include "ui/kit/PlatformColor.h"
#include "ui/onboarding/KeychainDebugView.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using namespace quiven;

namespace {

// Runs the view on top of the base fixture's accounts and keys. Tests create projects and passkeys
// through the base, press the view's buttons with the mouse, and read the result both from the
// labels and from the stored records. Rows appear only after a refresh, which ends some time after
// the click, so clickRefresh waits before a test touches a row.
class KeychainDebugViewTest : public KeychainDebugFixture {
protected:
    // This hides the base class's function of the same name, and GoogleTest calls only this one,
    // so the base has to be called explicitly. The application comes first because Qt widgets
    // cannot exist without it.
    static void SetUpTestSuite()
    {
        test::kitApplication();
        KeychainDebugFixture::SetUpTestSuite();
    }
    void SetUp() override
    {
        KeychainDebugFixture::SetUp();
        // A fatal failure in the base's SetUp returns from that function only. Without this check
        // the view would be built on accounts that may not be ready.
        if (HasFatalFailure())
            return;
        view = std::make_unique<KeychainDebugView>(accounts);
        // The size is fixed because two tests depend on it: one has rows reach past the height of
        // 400, the other compares the picture's size.
        view->setFixedSize(600, 400);
        view->show();
    }
    void TearDown() override
    {
        // TearDown also runs after SetUp has stopped early, and then there is no view.
        if (view) {
            // Waits for refreshes still under way, so that none of them ends while the view and
            // the fixture are being taken apart.
            EXPECT_TRUE(waitUntil([&] { return view->model().runningRefreshes() == 0; }));
        }
        // The view was given the accounts of the base fixture, so it goes before the base is torn
        // down.
        view.reset();
        KeychainDebugFixture::TearDown();
    }
    // Presses Refresh and waits for its end and for the new rows to be laid out (a click goes
    // only to a button that has its place).
    void clickRefresh()
    {
        QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
        // A failed wait only leaves this helper, not the calling test, so the tests check the rows
        // again before using them.
        ASSERT_TRUE(waitUntil([&] {
            if (view->model().runningRefreshes() != 0)
                return false;
            // The end of the refresh is not enough: new rows have buttons without a size until the
            // layout has run.
            for (KeychainDebugRow* r : view->rows())
                if (!r->isVisible() || r->deleteButton()->size().isEmpty() || r->dumpButton()->size().isEmpty())
                    return false;
            return true;
        }));
    }
    // Gives nullptr when the project has no row. The row belongs to the view, so look it up again
    // after a refresh instead of keeping the pointer.
    KeychainDebugRow* row(const std::string& projectId) const
    {
        for (KeychainDebugRow* r : view->rows())
            if (r->projectId() == projectId)
                return r;
        return nullptr;
    }
    // A label draws its text in the palette's WindowText colour, so the state colours can be
    // compared without reading pixels.
    static QColor colour(QLabel* label) { return label->palette().color(QPalette::WindowText); }

    std::unique_ptr<KeychainDebugView> view;
};

}  // namespace

TEST_F(KeychainDebugViewTest, OpensWithTheButtonAloneAndShowsTheRowsAfterARefresh)
{
    EXPECT_EQ(view->refreshButton()->text(), "Refresh project states");
    EXPECT_TRUE(view->errorLabel()->isHidden());
    EXPECT_TRUE(view->rows().empty());
    // The empty pane says where its rows come from.
    EXPECT_FALSE(view->emptyLabel()->isHidden());
    EXPECT_TRUE(view->emptyLabel()->text().contains("Refresh project states"));

    const std::string complete = createProject("Complete");
    const std::string bare = createProject("Bare");
    // Only one of the two projects gets a passkey, so a single refresh produces a row of each
    // kind.
    storeIssued(complete);
    clickRefresh();
    ASSERT_EQ(view->rows().size(), 2u);
    EXPECT_TRUE(view->emptyLabel()->isHidden());
    KeychainDebugRow* shown = row(complete);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->nameLabel()->text(), "Complete");
    EXPECT_EQ(shown->idLabel()->text(), QString::fromStdString("Project ID: " + complete));
    // The "State unavailable" label is created only for a row without a state, so here the pointer
    // is null.
    EXPECT_EQ(shown->unavailableLabel(), nullptr);
    EXPECT_EQ(shown->kelvoraValue()->text(), "Present");
    EXPECT_EQ(colour(shown->kelvoraValue()), kit::systemGreenColor());
    EXPECT_EQ(shown->keyPairValue()->text(), "Present");
    EXPECT_EQ(shown->deleteButton()->text(), "Delete");
    EXPECT_EQ(shown->dumpButton()->text(), "Dump");
    ASSERT_NE(row(bare), nullptr);
    EXPECT_EQ(row(bare)->kelvoraValue()->text(), "Missing");
    EXPECT_EQ(colour(row(bare)->kelvoraValue()), kit::systemRedColor());
    EXPECT_EQ(row(bare)->keyPairValue()->text(), "Missing");
    EXPECT_TRUE(view->errorLabel()->isHidden());
}

TEST_F(KeychainDebugViewTest, TheErrorLineInRedFromARowsDeleteAndGoneWithTheNext)
{
    const std::string keyless = createProject("Keyless");
    const std::string complete = createProject("Complete");
    storeIssued(keyless);
    storeIssued(complete);
    // Removes the key pair but leaves the passkey's record, so the row's Delete finds only one of
    // the two things it should delete.
    ASSERT_TRUE(keys.passkeyManager().deleteKeys(passkey(keyless)));
    clickRefresh();
    ASSERT_NE(row(keyless), nullptr);
    QTest::mouseClick(row(keyless)->deleteButton(), Qt::LeftButton);
    // Delete works within the click, so the error line can be read without waiting.
    EXPECT_FALSE(view->errorLabel()->isHidden());
    EXPECT_EQ(view->errorLabel()->text(), "Failed to delete passkey.");
    EXPECT_EQ(colour(view->errorLabel()), kit::systemRedColor());
    // The record is gone although an error was shown: the missing key pair does not stop the rest
    // of the deletion.
    EXPECT_FALSE(hasRecord(keyless));
    // The row keeps what the last refresh found.
    EXPECT_EQ(row(keyless)->kelvoraValue()->text(), "Present");

    // A complete deletion also clears the message left by the one before.
    QTest::mouseClick(row(complete)->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(view->errorLabel()->isHidden());
    EXPECT_FALSE(hasRecord(complete));
    EXPECT_FALSE(hasPrivateKey(complete));
}

TEST_F(KeychainDebugViewTest, SignedOutTheRefreshSaysNoCurrentUser)
{
    accounts->deleteAccount();
    // Clicked directly instead of through clickRefresh: without a user the refresh fails within
    // the click, and the message is there at once.
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    EXPECT_EQ(view->errorLabel()->text(), "No current user");
    EXPECT_FALSE(view->errorLabel()->isHidden());
    EXPECT_TRUE(view->rows().empty());
}

TEST_F(KeychainDebugViewTest, DumpFromARowChangesNothingOnScreen)
{
    const std::string project = createProject("Survey");
    storeIssued(project);
    clickRefresh();
    ASSERT_NE(row(project), nullptr);
    KeychainDebugRow* before = row(project);
    // The dump goes to standard output. The capture has to be ended before the checks, so that
    // their own messages are printed normally.
    testing::internal::CaptureStdout();
    QTest::mouseClick(before->dumpButton(), Qt::LeftButton);
    const std::string out = testing::internal::GetCapturedStdout();
    // A search from the back limited to position 0 can match only at the start, so this tests the
    // prefix without depending on what the dump lists after it.
    EXPECT_EQ(out.rfind("allKeys found: ", 0), 0u) << out;
    EXPECT_TRUE(view->errorLabel()->isHidden());
    // Compares pointers: the same row object must still be there, not a new one with the same
    // text.
    EXPECT_EQ(view->rows(), std::vector<KeychainDebugRow*>{before});
}

TEST_F(KeychainDebugViewTest, ARowWithoutAStateSaysSo)
{
    // Every listed project gets a state from the keychain side, so a row without one is made
    // directly.
    ProjectDTO project;
    project.projectId = "p1";
    project.projectName = "Survey";
    // The null pointer stands for the absent state. The row is never shown, as its labels exist as
    // soon as it is constructed.
    KeychainDebugRow shown(project, nullptr);
    ASSERT_NE(shown.unavailableLabel(), nullptr);
    EXPECT_EQ(shown.unavailableLabel()->text(), "State unavailable");
    EXPECT_EQ(colour(shown.unavailableLabel()), kit::secondaryLabelColor());
    // The value labels are not created at all in this case, so code that reads them has to allow
    // for null.
    EXPECT_EQ(shown.kelvoraValue(), nullptr);
    EXPECT_EQ(shown.keyPairValue(), nullptr);
}

TEST_F(KeychainDebugViewTest, RowsBeyondTheBottomAreCutOffNotSqueezed)
{
    for (const char* name : {"One", "Two", "Three", "Four"})
        createProject(name);
    // Waiting for visible rows works for those past the bottom too: Qt counts a widget as visible
    // even when its window cuts it off.
    clickRefresh();
    ASSERT_EQ(view->rows().size(), 4u);
    // Every row keeps its own height; the last ones reach past the window's bottom.
    const int height = view->rows().front()->height();
    for (KeychainDebugRow* r : view->rows())
        EXPECT_EQ(r->height(), height);
    // The position is mapped into the view first. Even the top of the last row lies below 400, so
    // that row is completely outside.
    EXPECT_GT(view->rows().back()->mapTo(view.get(), QPoint(0, 0)).y(), view->height());
}

TEST_F(KeychainDebugViewTest, Picture)
{
    const std::string complete = createProject("Field Recorders");
    const std::string keyless = createProject("Studio Archive");
    storeIssued(complete);
    storeIssued(keyless);
    // Leaves this project with a record but no key pair, so that the Delete below fails and the
    // picture includes the error line.
    ASSERT_TRUE(keys.passkeyManager().deleteKeys(passkey(keyless)));
    clickRefresh();
    ASSERT_EQ(view->rows().size(), 2u);
    QTest::mouseClick(row(keyless)->deleteButton(), Qt::LeftButton);
    // The error line has just appeared and takes room; the pending layout must run before
    // positions are measured and the picture is taken.
    QCoreApplication::processEvents();
    test::checkLayout(*view, "keychain-debug");
    const QImage image = view->grab().toImage();
    // Holds at a device pixel ratio of 1, since the grabbed image is measured in device pixels.
    EXPECT_EQ(image.size(), QSize(600, 400));
    // Both rows stand whole below the button and the error line, one under the other.
    int below = view->errorLabel()->mapTo(view.get(), QPoint(0, view->errorLabel()->height())).y();
    for (KeychainDebugRow* r : view->rows()) {
        const QRect inView(r->mapTo(view.get(), QPoint(0, 0)), r->size());
        EXPECT_TRUE(view->rect().contains(inView));
        // QRect::bottom is the last line inside the rectangle: a row at 100 with height 50 ends at
        // 149, and the next may start at 150. Moving below on after each row makes the loop check
        // order and overlap together.
        EXPECT_GT(inView.top(), below);
        below = inView.bottom();
    }
    // Saving does not create the folder, so a missing picture directory fails the test here.
    ASSERT_TRUE(image.save(QDir(QStringLiteral(QUIVEN_UI_PICTURES)).filePath("keychain-debug.png")));
}
