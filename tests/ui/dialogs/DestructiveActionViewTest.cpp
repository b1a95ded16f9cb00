// The confirmation's view and window through the real driver client, the in-process stand-in and
// the mock cloud, offscreen. Pictures go to the build's ui-shots/dialogs/.
#include "DestructiveActionFixture.h"

#include "support/LayoutFaults.h"
#include "ui/dialogs/views/DestructiveActionView.h"
#include "ui/dialogs/views/DestructiveActionWindowController.h"
#include "ui/kit/SpinningProgressIndicator.h"

#include <QtGui/QInputDevice>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

using dialogs_test::DestructiveActionFixture;
using dialogs_test::kRecoveryCode;
using quiven::DestructiveActionType;
using quiven::DestructiveActionView;
using quiven::DestructiveActionWindowController;

namespace {

// Shown means not hidden by the view (the window itself may be offscreen).
bool present(QWidget* w) { return w && !w->isHidden(); }

// A key pressed and released on the widget and, while no one takes it, on its parents up to the
// window, as the application hands keys on. Delivered straight to the widgets: the application's
// own delivery makes the platform's primary keyboard on demand, which is then destroyed at exit
// after the application's statics.
void press(QWidget* w, Qt::Key key, const QString& text = {})
{
    // Made on the first key press and never deleted, so nothing of it is torn down at exit.
    static QInputDevice* keyboard = new QInputDevice("dialogs test keyboard", 1, QInputDevice::DeviceType::Keyboard);
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::NoModifier, 0, 0, 0, text, false, 1, keyboard);
        // The walk ends after the first widget that is a window. Without that, a key nobody took
        // in a sheet would go on to the window the sheet belongs to.
        for (QWidget* target = w; target; target = target->isWindow() ? nullptr : target->parentWidget()) {
            // The same event object goes from widget to widget, and one that does not want it
            // marks it ignored. Unless the mark is reset, the next widget's acceptance might not
            // be seen.
            event.setAccepted(true);
            // QWidget declares event() protected but QObject declares it public, hence the cast.
            // The virtual call still reaches the widget's own handler.
            static_cast<QObject*>(target)->event(&event);
            if (event.isAccepted())
                break;
        }
    }
}
// Qt's codes for Latin letters equal their upper-case characters: for "t" the key is Qt::Key_T and
// the text stays "t". This holds for plain letters and digits, which is what the tests type.
void type(QWidget* w, const QString& text)
{
    for (QChar c : text)
        press(w, Qt::Key(c.toUpper().unicode()), QString(c));
}

// Searches the whole subtree by object name and gives null when no child of that type has it, so a
// caller can also use it to check that a part is absent.
template <class T>
T* part(QWidget* root, const char* name)
{
    return root->findChild<T*>(name);
}

}  // namespace

// Opens confirmations through the controller's own present() and keeps their models, so that a
// test reads and drives the state while looking at the widgets. Pictures are taken through save().
// A test may leave windows open, since TearDown ends those with no action running.
class DestructiveActionWindows : public DestructiveActionFixture {
protected:
    void TearDown() override
    {
        // Works on a copy of the list, because finish() takes the window out of the delegate's
        // list and would upset a loop over the original. A window whose action is marked as
        // started is not finished here.
        if (delegate)
            for (const auto& c : std::vector(delegate->destructiveActionWindows))
                if (c && !c->viewModel()->actionStarted())
                    c->finish();
        // What finish() left for the main thread gets its turn before the base class takes its own
        // parts down.
        settleMain();
        DestructiveActionFixture::TearDown();
    }

    // The default completion is an empty lambda and not an empty std::function, so it can be
    // called without a check. A request for an action and target that already has a window returns
    // that window, and its model is then added to the list again.
    std::shared_ptr<DestructiveActionWindowController> open(DestructiveActionType type, const std::string& fguid,
                                                            const std::optional<std::string>& nguid = std::nullopt,
                                                            QWidget* parent = nullptr,
                                                            std::function<void()> completion = [] {})
    {
        auto c = DestructiveActionWindowController::present(client, std::move(type), fguid, nguid, parent,
                                                            std::move(completion));
        if (c)
            models.push_back(c->viewModel());
        // Gives showing and layout a turn of the event loop, so that tests can measure the window
        // straight away.
        QCoreApplication::processEvents();
        return c;
    }
    static std::filesystem::path dialogShots()
    {
        std::filesystem::path dir = std::filesystem::path(QUIVEN_UI_SHOTS) / "dialogs";
        // Does nothing when the directory is already there, so each picture may ask for it.
        std::filesystem::create_directories(dir);
        return dir;
    }
    // The window's picture; it must not be one flat colour.
    static void save(QWidget* window, const char* name)
    {
        QCoreApplication::processEvents();
        // A view that grew (a wrapped error line) resizes its window one turn of the event loop
        // later, as Qt passes the layout request up.
        QCoreApplication::processEvents();
        // Comes after both turns of the event loop, so the layout is judged at the size that the
        // picture will have.
        quiven::test::checkLayout(*window, name);
        const QImage image = window->grab().toImage();
        // Reading a pixel of a null image would be invalid. An ASSERT leaves only this helper, so
        // the calling test goes on with its remaining steps.
        ASSERT_FALSE(image.isNull());
        const QRgb first = image.pixel(0, 0);
        bool varied = false;
        // Looks at one pixel in three both ways and stops at the first that differs from the
        // corner, which is enough to tell a drawn window from a blank one.
        for (int y = 0; y < image.height() && !varied; y += 3)
            for (int x = 0; x < image.width() && !varied; x += 3)
                varied = image.pixel(x, y) != first;
        EXPECT_TRUE(varied) << name;
        ASSERT_TRUE(image.save(QString::fromStdString((dialogShots() / (std::string(name) + ".png")).string())));
    }
};

TEST_F(DestructiveActionWindows, PresenceAndEnablingFollowTheModel)
{
    auto c = open(DestructiveActionType::eraseDevice("Dorvex", quiven::DeviceType::dorvex), kDorvex);
    ASSERT_TRUE(c);
    QWidget* v = c->view();
    auto m = c->viewModel();
    auto* action = part<QPushButton>(v, "delete");
    auto* cancel = part<QPushButton>(v, "cancel");
    auto* more = part<QPushButton>(v, "moreInfo");
    auto* confirm = part<QCheckBox>(v, "confirm");
    auto* field = part<QLineEdit>(v, "devicePassword");
    ASSERT_TRUE(action && cancel && more && confirm && field);
    EXPECT_EQ(action->accessibleName(), "delete");
    EXPECT_EQ(confirm->accessibleName(), "confirm");
    EXPECT_EQ(action->text(), "Secure Erase");
    EXPECT_EQ(part<QLabel>(v, "prompt")->text(), "Enter the Device Password:");
    EXPECT_EQ(field->placeholderText(), "Required");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);

    // The first four members are written to the model; the others are what the widgets must then
    // show.
    struct State {
        bool confirmed, started, retrieving;
        std::optional<std::string> error;
        bool actionEnabled, cancelEnabled, fieldEnabled, confirmEnabled, buttonSpinner, promptSpinner;
    };
    // The rows amount to this: the action needs the confirmation and neither a running action nor
    // a retrieval. Cancel and the check box are off only while the action runs, and the field is
    // off during either. In the fourth row, a retrieval on a confirmed model, Cancel stays on
    // while the action and the field are off. An error message disables nothing.
    const std::vector<State> table = {
        {false, false, false, {}, false, true, true, true, false, false},
        {true, false, false, {}, true, true, true, true, false, false},  // an empty field takes no part
        {true, true, false, {}, false, false, false, false, true, false},
        {true, false, true, {}, false, true, false, true, false, true},
        {true, false, false, std::string("It failed."), true, true, true, true, false, false},
    };
    // The rows run on one open window, so each also checks that the state of the row before is
    // undone, such as the button's spinner going away after the third.
    for (const State& s : table) {
        SCOPED_TRACE(testing::Message() << s.confirmed << s.started << s.retrieving);
        // The widgets are read right after the setters with no event processing between, so the
        // view has to follow the model at once.
        m->setIsConfirmed(s.confirmed);
        m->setActionStarted(s.started);
        m->setIsRetrievingRecoveryCode(s.retrieving);
        m->setRecoveryCodeRetrievalErrorMessage(s.error);
        EXPECT_EQ(confirm->isChecked(), s.confirmed);
        EXPECT_EQ(action->isEnabled(), s.actionEnabled);
        EXPECT_EQ(cancel->isEnabled(), s.cancelEnabled);
        EXPECT_EQ(field->isEnabled(), s.fieldEnabled);
        EXPECT_EQ(confirm->isEnabled(), s.confirmEnabled);
        EXPECT_TRUE(more->isEnabled());
        EXPECT_EQ(present(part<QWidget>(v, "actionSpinner")), s.buttonSpinner);
        EXPECT_EQ(present(part<QWidget>(v, "retrievalSpinner")), s.promptSpinner);
        EXPECT_EQ(present(part<QWidget>(v, "retrievalError")), s.error.has_value());
    }
    // The check box and the field take input only when no action runs, and the field also needs no
    // retrieval. Both are reset here so that the checks below do not depend on which row ends the
    // table.
    m->setActionStarted(false);
    m->setIsRetrievingRecoveryCode(false);
    // The two bindings write the model.
    confirm->setChecked(false);
    // The last row left the box checked, so unchecking it was a real change that had to reach the
    // model.
    EXPECT_FALSE(m->isConfirmed());
    type(field, "typed");
    EXPECT_EQ(m->devicePassword(), "typed");
    // The other direction of the same binding: a value set on the model, as a retrieved code is,
    // must appear in the field.
    m->setDevicePassword("from the model");
    EXPECT_EQ(field->text(), "from the model");
}

TEST_F(DestructiveActionWindows, ColumnsAndGroupsByAction)
{
    struct Case {
        DestructiveActionType type;
        const char* fguid;
        std::optional<std::string> nguid;
        int width;
        bool group;
        const char* button;
    };
    // The column is 300 wide where there is a password group and 330 where there is none. Only the
    // deletion passes an nguid, since its target is a container and not the device.
    const std::vector<Case> cases = {
        {DestructiveActionType::eraseOrphan("Dorvex"), kDorvex, {}, 330, false, "Erase"},
        {DestructiveActionType::eraseDevice("Dorvex", quiven::DeviceType::dorvex), kDorvex, {}, 300, true, "Secure Erase"},
        {DestructiveActionType::deleteContainer("Archive"), kDorvex, guid(kDorvex, "Archive"), 330, false, "Delete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto w = open(c.type, c.fguid, c.nguid);
        ASSERT_TRUE(w);
        EXPECT_EQ(part<QWidget>(w->view(), "column")->width(), c.width);
        // Compares presence and not visibility: the other two actions must not have the group at
        // all.
        EXPECT_EQ(part<QWidget>(w->view(), "passwordGroup") != nullptr, c.group);
        EXPECT_EQ(part<QPushButton>(w->view(), "delete")->text(), c.button);
        EXPECT_EQ(w->window()->accessibleName(), "DestructiveActionWindow");
        w->finish();
    }
}

TEST_F(DestructiveActionWindows, AManagedDevicesPromptHasNoColonAndItsCodeArrivesMasked)
{
    // Must come before the window opens, because opening starts the retrieval, which fails at once
    // when signed out.
    manage();
    auto c = open(eraseTessuk(), kTessuk);
    ASSERT_TRUE(c);
    EXPECT_EQ(part<QLabel>(c->view(), "prompt")->text(), "Enter the Device Recovery Code");
    // The code comes back from the mock cloud some time after the window is shown, so the test has
    // to wait for the model to hold it.
    ASSERT_TRUE(waitUntil([&] { return c->viewModel()->devicePassword() == kRecoveryCode; }));
    auto* field = part<QLineEdit>(c->view(), "devicePassword");
    EXPECT_EQ(field->text(), kRecoveryCode);
    // The field's text is the plain code, so the echo mode is what keeps it hidden on screen.
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
}

TEST_F(DestructiveActionWindows, ReturnIsCancelAndMoreInfoWorksWhileRunning)
{
    auto c = open(DestructiveActionType::eraseDevice("Dorvex", quiven::DeviceType::dorvex), kDorvex);
    auto m = c->viewModel();
    m->setIsConfirmed(true);
    // While an action runs Cancel is disabled, so Return does nothing; More Info still opens.
    m->setActionStarted(true);
    // The key goes to the field, not to a button, as it would for a user who presses Return after
    // typing the password.
    press(part<QLineEdit>(c->view(), "devicePassword"), Qt::Key_Return);
    press(c->window(), Qt::Key_Escape);
    EXPECT_FALSE(m->actionDone());
    EXPECT_TRUE(c->window()->isVisible());
    part<QPushButton>(c->view(), "moreInfo")->click();
    EXPECT_EQ(opened.size(), 1u);
    // With the action no longer running, the same key on the same field now ends the confirmation.
    m->setActionStarted(false);
    press(part<QLineEdit>(c->view(), "devicePassword"), Qt::Key_Return);
    // The model is also done after a cancel, so this flag alone does not mean that anything was
    // erased; the next check covers that.
    EXPECT_TRUE(m->actionDone());
    EXPECT_EQ(position(kDorvex, kErase), -1);  // never the action
    EXPECT_FALSE(c->window()->isVisible());
}

TEST_F(DestructiveActionWindows, LongNamesWrapAndTheWindowGrowsInHeight)
{
    // Both windows target the Archive container, and only the name handed to the action differs.
    // The widths can be compared because the action, and so the column, is the same.
    auto shortName = open(DestructiveActionType::deleteContainer("A"), kDorvex, guid(kDorvex, "Archive"));
    const QSize small = shortName->window()->size();
    // Must end before the second opens: the name is no part of the identifier, so the next request
    // would otherwise get this window back with its short title.
    shortName->finish();
    const std::string longName(120, 'W');
    auto longOne = open(DestructiveActionType::deleteContainer(longName + " of the archive with a long name"), kDorvex,
                        guid(kDorvex, "Archive"));
    const QSize big = longOne->window()->size();
    EXPECT_EQ(big.width(), small.width());
    EXPECT_GT(big.height(), small.height());
    auto* title = part<QLabel>(longOne->view(), "title");
    EXPECT_TRUE(title->wordWrap());
    // A label lower than the height its text needs at this width would cut off the last lines.
    EXPECT_GE(title->height(), title->heightForWidth(title->width()));
}

TEST_F(DestructiveActionWindows, OneWindowPerActionAndTarget)
{
    int completions = 0;
    auto first = open(DestructiveActionType::eraseDevice("Dorvex", quiven::DeviceType::dorvex), kDorvex, {}, nullptr,
                      [&] { ++completions; });
    first->viewModel()->setIsConfirmed(true);
    // Neither the new name nor a new request makes another window, since the identifier holds only
    // the device, the container and the action.
    auto again = open(DestructiveActionType::eraseDevice("Renamed", quiven::DeviceType::dorvex), kDorvex);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(again->viewModel()->isConfirmed());  // the same model, state kept
    // The device is the same but the action is not, so the identifier differs and both windows
    // stay open side by side.
    auto orphan = open(DestructiveActionType::eraseOrphan("Dorvex"), kDorvex);
    EXPECT_NE(orphan, first);
    EXPECT_EQ(delegate->destructiveActionWindows.size(), 2u);
    // Free-standing, centred, minimisable and without a close button.
    const Qt::WindowFlags flags = first->window()->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(quiven::kit::sheetParent(first->window()));
    const QRect screen = first->window()->screen()->availableGeometry();
    // The distance adds both axes; 2 leaves room for the rounding of a centre when a width or
    // height is even or odd.
    EXPECT_LE((first->window()->frameGeometry().center() - screen.center()).manhattanLength(), 2);

    first->viewModel()->cancel();
    // The repeated request brought an empty completion of its own. A count of 1 shows that it did
    // not replace the first one.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(delegate->destructiveActionWindows.size(), 1u);
    // After the end a new request gets a new window with a fresh model.
    std::weak_ptr<DestructiveActionWindowController> gone = first;
    const auto oldModel = first->viewModel();
    // Both variables hold the same controller, so both must let go before the weak pointer can
    // expire. The old model was taken beforehand for the comparison with the new one.
    first.reset();
    again.reset();
    settleMain();
    EXPECT_TRUE(gone.expired());
    auto fresh = open(DestructiveActionType::eraseDevice("Dorvex", quiven::DeviceType::dorvex), kDorvex);
    EXPECT_NE(fresh->viewModel(), oldModel);
    EXPECT_FALSE(fresh->viewModel()->isConfirmed());
}

// A caller that gives a parent window gets a sheet on it. Its completion must bear being called
// twice for one ending, and that is why the count is checked as a range from 1 to 2.
TEST_F(DestructiveActionWindows, ADeletionIsASheetAndItsCompletionMayRunTwice)
{
    QWidget* usage = window();
    int completions = 0;
    auto c = open(DestructiveActionType::deleteContainer("Archive"), kDorvex, guid(kDorvex, "Archive"), usage,
                  [&] { ++completions; });
    ASSERT_TRUE(c);
    EXPECT_EQ(quiven::kit::sheetParent(c->window()), usage);
    c->finish();
    c->finish();  // already ended: nothing more
    settleMain();
    EXPECT_GE(completions, 1);
    EXPECT_LE(completions, 2);
    EXPECT_TRUE(delegate->destructiveActionWindows.empty());
}

TEST_F(DestructiveActionWindows, Pictures)
{
    auto orphan = open(DestructiveActionType::eraseOrphan("Dorvex"), kDorvex);
    save(orphan->window(), "erase-orphan");
    // Each window is ended before the next opens. The managed device needs this most: its second
    // request has the same identifier and would otherwise bring back the window with the error.
    orphan->finish();

    auto erase = open(DestructiveActionType::eraseDevice("Dorvex", quiven::DeviceType::dorvex), kDorvex);
    erase->viewModel()->setIsConfirmed(true);
    save(erase->window(), "erase-device");
    erase->finish();

    // Signed out, the managed device's retrieval fails at once.
    auto failing = open(eraseTessuk(), kTessuk);
    // Waits for the message and for the end of the retrieval, so that the picture shows the error
    // without the spinner beside it.
    ASSERT_TRUE(waitUntil([&] { return failing->viewModel()->recoveryCodeRetrievalErrorMessage().has_value() &&
                                       !failing->viewModel()->isRetrievingRecoveryCode(); }));
    save(failing->window(), "erase-device-managed-error");
    failing->finish();

    manage();
    // Set before the window opens, so the mock holds the request back and the retrieving state
    // lasts long enough for a picture.
    inject({{"route", "GET /devices/v2/device/*/secrets/*"}, {"kind", "hold"}});
    auto retrieving = open(eraseTessuk(), kTessuk);
    // The request must have reached the mock before the state is checked and before the release
    // below, which would otherwise have nothing to let go.
    ASSERT_TRUE(waitUntil([&] { return !sent("GET", "/devices/v2/device/{fguid}/secrets/{key}").empty(); }));
    EXPECT_TRUE(retrieving->viewModel()->isRetrievingRecoveryCode());
    save(retrieving->window(), "erase-device-managed-retrieving");
    mock().control({{"op", "release"}});
    ASSERT_TRUE(waitUntil([&] { return !retrieving->viewModel()->isRetrievingRecoveryCode(); }));
    retrieving->finish();

    auto deletion = open(DestructiveActionType::deleteContainer("Archive"), kDorvex, guid(kDorvex, "Archive"));
    deletion->viewModel()->setIsConfirmed(true);
    save(deletion->window(), "delete-container");
    // Only the model's flag is set, so the running state can be pictured without deleting the
    // container. It is cleared again before the window is ended.
    deletion->viewModel()->setActionStarted(true);
    save(deletion->window(), "delete-running");
    deletion->viewModel()->setActionStarted(false);
    deletion->finish();
}
