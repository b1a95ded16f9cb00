// The provisioning service's progress window on screen (offscreen), against the in-process
// stand-in and the mock cloud: a failed unlock leaves it up on the failure row, Retry in it runs
// the unlock again in the same window, and after the success it closes by itself. Pictures of
// both states are written beside the test.
#include "deviceaccount/provisioning/ProvisioningFixture.h"
#include "ui/kit/KitApplication.h"

#include "ui/account/CreatePasskeyWindowPresenter.h"
#include "ui/kit/CustomWindow.h"
#include "ui/onboarding/CreatePasskeyView.h"
#include "support/LayoutFaults.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

using quiven::CreatePasskeyView;
using quiven::CustomWindow;

namespace {

class ProgressWindow : public ProvisioningFixture {
protected:
    static void SetUpTestSuite()
    {
        quiven::test::kitApplication();
        ProvisioningFixture::SetUpTestSuite();
    }
    void SetUp() override
    {
        ProvisioningFixture::SetUp();
        quiven::ProvisioningService::setProgressPresenter(std::make_shared<quiven::CreatePasskeyWindowPresenter>());
    }
    static CustomWindow* shown()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "CreatePasskeyWindow" && w->isVisible())
                return static_cast<CustomWindow*>(w);
        return nullptr;
    }
    static void picture(QWidget* window, const char* name)
    {
        QCoreApplication::processEvents();
        quiven::test::checkLayout(*window, name);
        EXPECT_TRUE(window->grab().save(QDir(QStringLiteral(QUIVEN_UI_PICTURES)).filePath(QLatin1String(name))));
    }
};

}  // namespace

TEST_F(ProgressWindow, StaysOnAFailureRetriesInPlaceAndClosesAfterTheSuccess)
{
    ASSERT_TRUE(await(service->provisionDevice(dorvex)));
    // The project is not on the device yet: the redeem fails.
    auto failed = await(service->unlockProjectOnDevice(dorvex, projectId));
    ASSERT_FALSE(failed);
    QPointer<CustomWindow> window = shown();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->title().isEmpty());
    EXPECT_TRUE(window->isCloseButtonEnabled());
    EXPECT_EQ(window->size(), QSize(400, 200));
    auto* view = dynamic_cast<CreatePasskeyView*>(window->rootView());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->viewModel(), service->createPasskeyViewModel());
    EXPECT_TRUE(view->showsFailure());
    EXPECT_EQ(view->shownTitle(), "Unlocking Project");
    EXPECT_EQ(view->shownStatus().toStdString(), failed.error().localizedDescription());
    EXPECT_EQ(view->barValue(), 100);
    picture(window, "progress-window-failed.png");

    ASSERT_TRUE(await(service->createProjectOnDevice(dorvex, projectId, orgId)));
    QTest::mouseClick(view->retryButton(), Qt::LeftButton);
    EXPECT_FALSE(view->showsFailure()) << "the row goes at once";
    ASSERT_TRUE(quiven::test::processEventsUntil([&] { return view->shownStatus() == "Project unlocked."; }));
    EXPECT_EQ(shown(), window.data()) << "the same window";
    EXPECT_EQ(view->barValue(), 100);
    picture(window, "progress-window-unlocked.png");
    EXPECT_TRUE(quiven::test::processEventsUntil([&] { return !window || !window->isVisible(); }));
    EXPECT_FALSE(service->progressWindow());
    EXPECT_TRUE(quiven::test::processEventsUntil([&] { return window.isNull(); })) << "and is let go";
}
