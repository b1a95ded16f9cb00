// The kit's frame: sheets, view controllers, scenes built by factories, and the alert dialog
// that presents UserAlert.
#include "KitApplication.h"
#include "alert/UserAlert.h"
#include "ui/kit/AlertDialog.h"
#include "ui/kit/DialogAlertPresenter.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/ViewController.h"
#include "ui/kit/WindowController.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QStyle>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// These tests drive the kit's frame from outside: a sheet is begun and ended on a window, a
// controller counts its hooks, a registered factory is asked for its scene, and an alert becomes a
// dialog whose buttons are pressed. The alert dialog is checked alone first, then along the whole
// way from UserAlert::show to the action of the pressed button. Scene registrations and the alert
// presenter outlive a single call, so the tests that set them take them back at their end.
class Frame : public test::KitTest {};

// Counts its hooks, so that work done once per controller can be told from work done on each show.
class CountingController : public ViewController {
public:
    int loads = 0;
    int appearances = 0;

protected:
    void viewDidLoad() override { ++loads; }
    void viewWillAppear() override { ++appearances; }
};

}  // namespace

TEST_F(Frame, ASheetEndsOnce)
{
    QWidget window;
    auto* child = new QWidget(&window);
    window.show();
    auto* sheet = new QDialog;
    std::vector<int> completions;
    // The sheet is begun on a child widget but attaches to the window that holds it, which is why
    // the parent expected below is the window and not the child.
    kit::beginSheet(child, sheet, [&](int code) { completions.push_back(code); });
    EXPECT_EQ(kit::sheetParent(sheet), &window);
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());

    kit::endSheet(sheet, 1000);
    // The first end wins: 1000 is reported, and neither this call nor the reject after it finds a
    // running sheet, so the completions stay at {1000}.
    kit::endSheet(sheet, 1001);
    sheet->reject();
    EXPECT_EQ(completions, std::vector<int>{1000});
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(kit::sheetParent(sheet), nullptr);

    // A sheet the user closes ends with the dialog's result; it can be shown again later.
    kit::beginSheet(&window, sheet, [&](int code) { completions.push_back(code); });
    // Beginning a sheet that is already up changes nothing. The running one keeps its completion,
    // so the reject adds 0, the value of QDialog::Rejected, and -1 never appears.
    kit::beginSheet(&window, sheet, [&](int code) { completions.push_back(-1); });
    sheet->reject();
    EXPECT_EQ(completions, (std::vector<int>{1000, 0}));

    // Without a window to attach to, the sheet is not shown and its completion is not called, so
    // the count stays at 2.
    kit::beginSheet(nullptr, sheet, [&](int) { completions.push_back(-1); });
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(completions.size(), 2u);
}

TEST_F(Frame, ViewDidLoadOnceViewWillAppearPerShow)
{
    CountingController controller;
    controller.show();
    controller.hide();
    controller.show();
    EXPECT_EQ(controller.loads, 1);
    EXPECT_EQ(controller.appearances, 2);
    // Asking for the view once it has been loaded must not run viewDidLoad a second time.
    controller.loadViewIfNeeded();
    EXPECT_EQ(controller.loads, 1);
}

TEST_F(Frame, ScenesComeFromTheirFactories)
{
    StoryboardManager::registerScene(StoryboardName::faultController, SceneIdentifier::faultWindowController, [] {
        auto* window = new QDialog;
        return new WindowController(window, new CountingController);
    });
    // This factory returns a plain dialog, which is no WindowController. The manager must answer
    // null and also destroy what the factory made; the QPointer turns null when that happens.
    QPointer<QObject> notAController;
    StoryboardManager::registerScene(StoryboardName::licenseController, SceneIdentifier::licenseWindowController, [&] {
        auto* dialog = new QDialog;
        notAController = dialog;
        return dialog;
    });

    WindowController* controller =
        StoryboardManager::instantiateWindowController(StoryboardName::faultController, SceneIdentifier::faultWindowController);
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->window(), nullptr);
    ASSERT_NE(controller->contentViewController(), nullptr);
    EXPECT_EQ(controller->contentViewController()->parentWidget(), controller->window());
    // The content view controller is a child of this window, so it is deleted along with it.
    delete controller->window();

    EXPECT_EQ(StoryboardManager::instantiateWindowController(StoryboardName::licenseController,
                                                             SceneIdentifier::licenseWindowController),
              nullptr);
    EXPECT_TRUE(notAController.isNull());
    // A scene is found by storyboard and identifier together. Both halves are registered here, but
    // not as this pair, so the answer is null.
    EXPECT_EQ(StoryboardManager::instantiateWindowController(StoryboardName::licenseController,
                                                             SceneIdentifier::faultWindowController),
              nullptr);
    EXPECT_EQ(rawValue(StoryboardName::faultController), QStringLiteral("FaultController"));
    EXPECT_EQ(rawValue(SceneIdentifier::licenseWindowController), QStringLiteral("LicenseWindowController"));
    StoryboardManager::unregisterScene(StoryboardName::faultController, SceneIdentifier::faultWindowController);
    StoryboardManager::unregisterScene(StoryboardName::licenseController, SceneIdentifier::licenseWindowController);
}

TEST_F(Frame, AlertDialogLaysOutTheAlert)
{
    Alert alert;
    alert.style = AlertStyle::critical;
    alert.messageText = "Erase the device?";
    alert.informativeText = "All containers are lost.";
    // addButton returns a reference to the button it stored, so the destructive mark can be set in
    // place.
    alert.addButton("Erase").hasDestructiveAction = true;
    alert.addButton("Cancel");
    kit::AlertDialog dialog(alert);
    ASSERT_EQ(dialog.buttons().size(), 2);
    EXPECT_EQ(dialog.buttons()[0]->text(), QStringLiteral("Erase"));
    EXPECT_TRUE(dialog.buttons()[0]->isDefault());
    // A destructive first button remains the default one; only its text colour sets it apart.
    EXPECT_NE(dialog.buttons()[0]->palette().color(QPalette::ButtonText), dialog.buttons()[1]->palette().color(QPalette::ButtonText));
    // The dialog is never shown in this test, so it has to be sized before the button positions
    // can be compared.
    dialog.adjustSize();
    // The first button sits rightmost.
    EXPECT_GT(dialog.buttons()[0]->geometry().x(), dialog.buttons()[1]->geometry().x());
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("information"))->text(), QStringLiteral("All containers are lost."));

    // An alert without buttons still gets a single OK, since the dialog must be answerable, and an
    // empty informative text makes no label at all instead of a blank one.
    kit::AlertDialog plain(Alert{});
    ASSERT_EQ(plain.buttons().size(), 1);
    EXPECT_EQ(plain.buttons()[0]->text(), QStringLiteral("OK"));
    EXPECT_EQ(plain.findChild<QLabel*>(QStringLiteral("information")), nullptr);
}

// A failure shows the warning sign, an offer or a result the information sign; Return presses the
// first button, whatever it is titled.
TEST_F(Frame, AlertDialogSignsFailuresAndAnswersReturnWithItsFirstButton)
{
    const struct {
        AlertStyle style;
        QStyle::StandardPixmap sign;
    } cases[] = {
        {AlertStyle::critical, QStyle::SP_MessageBoxWarning},
        {AlertStyle::warning, QStyle::SP_MessageBoxWarning},
        {AlertStyle::informational, QStyle::SP_MessageBoxInformation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.style));
        Alert alert;
        alert.style = c.style;
        alert.messageText = "Could not eject container.";
        alert.addButton("Cancel");
        kit::AlertDialog dialog(alert);
        // The expected picture comes from the dialog's own style at 48 x 48, the size the dialog
        // uses, because the images are compared pixel for pixel.
        const QImage expected =
            dialog.style()->standardIcon(c.sign, nullptr, &dialog).pixmap(48, 48).toImage();
        const QLabel* icon = dialog.findChild<QLabel*>(QStringLiteral("icon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->pixmap().toImage(), expected);
        dialog.show();
        // The only button is titled Cancel, yet Return must give the first button's code: position
        // decides, not the title.
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), int(kAlertFirstButtonReturn));
    }
}

// Through the kit's presenter: the pressed button's action runs after the modal run, and the
// accessory outlives the dialog in the hands of its owner.
TEST_F(Frame, DialogPresenterRunsThePressedButtonsAction)
{
    kit::DialogAlertPresenter::install();
    auto accessory = std::make_shared<QLabel>(QStringLiteral("Learn more"));
    // This is queued before the alert is shown because show blocks in a modal run until a button
    // is pressed. The timer fires inside that run, when the dialog is the active modal widget.
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<kit::AlertDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->buttons().size(), 2);
        // Only the second and third buttons are given, so Create sits at index 0 and Cancel at
        // index 1. Pressing index 1 must run the third action: actions follow the button's slot in
        // the alert, not its place among the buttons shown.
        dialog->buttons()[1]->click();
    });
    std::vector<std::string> ran;
    UserAlert::show({.title = "New Container",
                     .message = "Create the container?",
                     .secondButton = {"Create"},
                     .thirdButton = {"Cancel"},
                     .accessoryView = accessory,
                     .firstAction = [&] { ran.push_back("first"); },
                     .secondAction = [&] { ran.push_back("second"); },
                     .thirdAction = [&] { ran.push_back("third"); }});
    EXPECT_EQ(ran, std::vector<std::string>{"third"});
    // The accessory must have left the dialog by now. Were it still a child, the dialog would
    // delete a widget that the shared pointer also owns.
    EXPECT_EQ(accessory->parentWidget(), nullptr);
    // Takes the dialog presenter out again, so that later alerts do not open a modal dialog
    // through it.
    UserAlert::setPresenter(nullptr);
}
