/*
 * Runs the application through a chain of steps on the main thread, each starting the next: wait
 * for devices, draw the tabs, wait for the label, draw settings and menus, restart a device,
 * finish. Waits are single-shot timers that call the same method with one tick fewer, so the event
 * loop keeps running between looks. Most faults just set failed_ and let the chain go on, so one
 * run reports as much as it can; finish() turns the flag into the exit status. Missing devices or
 * a missing main window end the run at once.
 */
#include "ui/shell/SelfTest.h"

#include "driverclient/DriverClient.h"
#include "shell/Container.h"
#include "alert/UserAlert.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/AlertDialog.h"
#include "ui/kit/LayoutCheck.h"
#include "ui/label/EPDView.h"
#include "ui/label/core/EPDViewModel.h"
#include "ui/shell/AppearingHostingView.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/MainViewController.h"
#include "ui/shell/WindowController.h"
#include "ui/usage/UsageController.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace quiven::shell {

namespace {

// The tick counts below are multiples of this: 1200 ticks of 100 ms make 120 seconds. Changing it
// stretches or shortens each of these waits.
constexpr int kTickMs = 100;
// The portable device's layouts are read and drawn within a minute.
constexpr int kLabelTicks = 600;
// Longer than the fades of the Label tab's editors.
constexpr int kFadesMs = 800;
// Two minutes of ticks for the devices to come.
constexpr int kDeviceTicks = 1200;

// Compares every third pixel of every third row with the top left one, which is enough to tell an
// undrawn window from a drawn one. A 200 by 100 image takes at most 67 × 34 = 2278 looks. A null
// image counts as flat, so it is refused too.
bool oneFlatColour(const QImage& image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// Stands in for the real alert presenter: the dialog is shown, drawn and answered in one go,
// without waiting for input. Code that asks through UserAlert thus gets its answer immediately,
// and an unattended run does not stall.
class SelfTestAlertPresenter : public UserAlertPresenter {
public:
    explicit SelfTestAlertPresenter(const SelfTest& test) : test_(test) {}

    long runModal(const Alert& alert) override
    {
        kit::AlertDialog dialog(alert);
        dialog.show();
        QCoreApplication::processEvents();
        // Two known alerts get fixed file names; the rest are numbered as they come, alert-1,
        // alert-2 and so on. The counter moves just for the numbered ones.
        const std::string name = alert.messageText == "Login Items are disabled."              ? "alert-login-items"
                                 : alert.messageText == "The cloud settings could not be read." ? "alert-cloud-settings"
                                                                                               : "alert-" + std::to_string(++count_);
        test_.save(dialog, name);
        const auto buttons = dialog.buttons().size();
        // The second button is the cancelling answer of every alert that has one.
        return buttons > 1 ? kAlertSecondButtonReturn : kAlertFirstButtonReturn;
    }

private:
    const SelfTest& test_;
    int count_ = 0;
};

// Lets queued work finish before a picture is taken. Each round posts a block to the main queue
// and processes events until it has run; three rounds also reach work that was queued by earlier
// queued work. The spin limit keeps a stuck queue from hanging the run.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        bool ran = false;
        platform::dispatch::Queue::main().async([&] { ran = true; });
        for (int spins = 0; !ran && spins < 1000; ++spins)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
}

}  // namespace

// An empty value counts as no self test, the same as a missing one.
std::optional<std::string> selfTestDirectory()
{
    auto dir = platform::defaults::Defaults::standard().string("selfTest");
    if (dir && dir->empty())
        return std::nullopt;
    return dir;
}

// The presenter is installed before the launch hook, so alerts raised while the application is
// still launching are drawn and answered as well. An error in creating the folder is not reported
// here; it shows up when the first picture cannot be written.
SelfTest::SelfTest(AppDelegate& delegate, std::filesystem::path directory)
    : delegate_(delegate), directory_(std::move(directory)), presenter_(std::make_shared<SelfTestAlertPresenter>(*this))
{
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    UserAlert::setPresenter(presenter_);
    delegate_.didLaunch = [this] { waitForDevices(kDeviceTicks); };
}

SelfTest::~SelfTest()
{
    // A presenter that someone else has set in the meantime is left in place. The launch hook is
    // cleared because it captures this object.
    if (UserAlert::presenter() == presenter_)
        UserAlert::setPresenter(nullptr);
    delegate_.didLaunch = {};
}

bool SelfTest::save(QWidget& window, const std::string& name) const
{
    // What a person would find cut off in the window fails the run, each widget by name.
    const QStringList faults = kit::layoutFaults(window);
    for (const QString& fault : faults)
        std::fprintf(stderr, "selfTest: %s: cut off: %s\n", name.c_str(), fault.toUtf8().constData());
    if (!faults.isEmpty())
        failed_ = true;
    // The picture is saved before the faults are looked at, so a window with cut-off text still
    // leaves its picture to look at, although the result is false.
    return save(window.grab().toImage(), name) && faults.isEmpty();
}

bool SelfTest::save(const QImage& image, const std::string& name) const
{
    const std::filesystem::path file = directory_ / (name + ".png");
    // The flat test comes first, so a blank picture is never written to disk.
    if (oneFlatColour(image) || !image.save(QString::fromStdString(file.string()))) {
        std::fprintf(stderr, "selfTest: could not draw %s\n", file.c_str());
        failed_ = true;
        return false;
    }
    std::printf("selfTest: wrote %s\n", file.c_str());
    std::fflush(stdout);
    return true;
}

void SelfTest::waitForDevices(int ticksLeft)
{
    auto client = delegate_.container->resolve<DriverClient>();
    // The list is looked at before the tick count, so devices that come by the last tick still
    // count.
    if (client->connectedDevices().size() >= 2) {
        takePictures();
        return;
    }
    if (ticksLeft <= 0) {
        std::fprintf(stderr, "selfTest: the devices did not come\n");
        QCoreApplication::exit(1);
        return;
    }
    QTimer::singleShot(kTickMs, this, [this, ticksLeft] { waitForDevices(ticksLeft - 1); });
}

void SelfTest::takePictures()
{
    WindowController* main = delegate_.mainWC.get();
    MainViewController* controller = delegate_.mainViewController();
    if (!main || !controller || !main->window()) {
        std::fprintf(stderr, "selfTest: no main window\n");
        QCoreApplication::exit(1);
        return;
    }
    // Tabs resize the window with an animation. Setting it to its full duration jumps to the final
    // size, and settling then lets the layout follow; without this a picture could catch the
    // window halfway.
    auto finishResize = [main] {
        if (QVariantAnimation* a = main->resizeAnimation())
            a->setCurrentTime(a->duration());
        settle();
    };
    settle();
    if (controller->usageController)
        controller->usageController->refresh();
    main->selectTab(0);
    finishResize();
    save(*main->window(), "main-usage");
    main->selectTab(1);
    finishResize();
    save(*main->window(), "main-status");
    if (auto* label = controller->epdChildView ? dynamic_cast<EPDView*>(controller->epdChildView->rootView()) : nullptr) {
        main->selectTab(2);
        finishResize();
        const auto model = label->viewModel();
        for (const auto& device : model->displayOrder())
            if (device.deviceType == DeviceType::tessuk)
                model->selectDevice(device.deviceGUID);
        // The chain goes on from waitForLabel, which calls takeLastPictures itself, hence the
        // return. The call below serves a window that has no label view.
        waitForLabel(kLabelTicks);
        return;
    }
    takeLastPictures();
}

// The view is looked up afresh on each tick, since it may go between two of them; in that case the
// label picture is skipped without failing the run.
void SelfTest::waitForLabel(int ticksLeft)
{
    MainViewController* controller = delegate_.mainViewController();
    auto* label = controller && controller->epdChildView ? dynamic_cast<EPDView*>(controller->epdChildView->rootView())
                                                         : nullptr;
    if (!label) {
        takeLastPictures();
        return;
    }
    const auto& model = *label->viewModel();
    // Both conditions are needed: a view that is ready but still busy could change while it is
    // being drawn.
    if (model.viewState() == EPDViewModel::ViewState::ready && model.isIdle()) {
        // The editors fade in when their layout comes: drawn once the fades are over.
        QTimer::singleShot(kFadesMs, this, [this] {
            settle();
            save(*delegate_.mainWC->window(), "main-label");
            takeLastPictures();
        });
        return;
    }
    if (ticksLeft <= 0) {
        std::fprintf(stderr, "selfTest: the label did not come\n");
        // A label that does not come fails the run, but the remaining pictures are still taken.
        failed_ = true;
        takeLastPictures();
        return;
    }
    QTimer::singleShot(kTickMs, this, [this, ticksLeft] { waitForLabel(ticksLeft - 1); });
}

void SelfTest::takeLastPictures()
{
    WindowController* main = delegate_.mainWC.get();
    auto finishResize = [main] {
        if (QVariantAnimation* a = main->resizeAnimation())
            a->setCurrentTime(a->duration());
        settle();
    };
    main->showSettings();
    finishResize();
    save(*main->window(), "main-settings");

    // The menu bar with the application menu open below its title.
    if (QMenuBar* bar = delegate_.mainMenu(); bar && !bar->actions().isEmpty()) {
        QMenu* menu = bar->actions().first()->menu();
        const QImage top = main->window()->grab(QRect(0, 0, main->window()->width(), bar->height())).toImage();
        menu->popup(main->window()->mapToGlobal(QPoint(0, bar->height())));
        settle();
        const QImage open = menu->grab().toImage();
        menu->hide();
        // The strip and the open menu are separate grabs joined here, with 16 pixels left below: a
        // bar 24 high and a menu 300 high give 340. The fill is needed because a new QImage has
        // undefined pixels.
        QImage picture(top.width(), top.height() + open.height() + 16, QImage::Format_ARGB32);
        picture.fill(main->window()->palette().color(QPalette::Window));
        QPainter p(&picture);
        p.drawImage(0, 0, top);
        p.drawImage(bar->actionGeometry(bar->actions().first()).left(), top.height(), open);
        // The painter has to let go of the image before it is saved.
        p.end();
        save(picture, "menubar");
    }

    // The Devices menu as it opens, rebuilt from the devices the driver client knows by then.
    MainViewController* controller = delegate_.mainViewController();
    if (QMenu* devices = controller && controller->mainMenuDevicesItem ? controller->mainMenuDevicesItem->menu() : nullptr) {
        devices->popup(main->window()->mapToGlobal(QPoint(0, 0)));
        settle();
        const QImage open = devices->grab().toImage();
        devices->hide();
        save(open, "menu-devices");
        // True means that waitForRestart now owns the rest of the run and will call finish()
        // itself; going on here would finish twice.
        if (restartFromMenu(*devices))
            return;
    }
    finish();
}

bool SelfTest::restartFromMenu(QMenu& devices)
{
    // The first device whose submenu offers Restart Device; the alert's second button (Continue)
    // lets the restart go ahead.
    for (QAction* entry : devices.actions()) {
        auto* device = dynamic_cast<ActionMenuItem*>(entry);
        if (!device || !device->fguid() || !device->menu())
            continue;
        for (QAction* item : device->menu()->actions()) {
            if (item->objectName() != "DeviceResetMenuItem")
                continue;
            // Copied before the trigger, because the menu and its items may be rebuilt while the
            // restart is under way, and the wait needs the identifier long after that.
            const std::string fguid = *device->fguid();
            std::printf("selfTest: restarting %s\n", fguid.c_str());
            std::fflush(stdout);
            item->trigger();
            waitForRestart(fguid, false, kDeviceTicks);
            return true;
        }
    }
    std::fprintf(stderr, "selfTest: no device offers Restart Device\n");
    failed_ = true;
    return false;
}

// Works in two phases, with left as the memory between ticks: first the device must be missing
// from the list, then present again. Without the first phase a device that has not gone yet would
// pass as restarted. Both phases share one budget: if leaving takes 200 of the 1200 ticks, 1000
// remain for coming back.
void SelfTest::waitForRestart(const std::string& fguid, bool left, int ticksLeft)
{
    auto client = delegate_.container->resolve<DriverClient>();
    const auto devices = client->connectedDevices();
    const bool listed = std::find(devices.begin(), devices.end(), fguid) != devices.end();
    if (!left && !listed) {
        left = true;
    } else if (left && listed) {
        std::printf("selfTest: %s restarted\n", fguid.c_str());
        std::fflush(stdout);
        finish();
        return;
    }
    if (ticksLeft <= 0) {
        std::fprintf(stderr, "selfTest: %s did not %s\n", fguid.c_str(), left ? "come back" : "leave");
        failed_ = true;
        finish();
        return;
    }
    QTimer::singleShot(kTickMs, this, [this, fguid, left, ticksLeft] { waitForRestart(fguid, left, ticksLeft - 1); });
}

// Last step of the chain, reached with or without a restart. No visible onboarding sheet is fine,
// while a missing About window fails the run.
void SelfTest::finish()
{
    // Signed out, the onboarding sheet has come over the main window by now, on its sign-in page.
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->objectName() == QLatin1String("onboardingWindow") && widget->isVisible()) {
            save(*widget, "onboarding-signin");
            break;
        }
    delegate_.showAboutWindow();
    settle();
    if (delegate_.aboutWindow)
        save(*delegate_.aboutWindow, "about");
    else
        failed_ = true;

    // An earlier failure exits with status 1 and skips the quit path, so that path is tried just
    // in runs that have gone well so far.
    if (failed_) {
        QCoreApplication::exit(1);
        return;
    }
    // A quit that is refused leaves the application running, so the run has to end itself here,
    // with status 1.
    delegate_.requestQuit();
    if (!delegate_.hasTerminated()) {
        std::fprintf(stderr, "selfTest: the quit was refused\n");
        QCoreApplication::exit(1);
    }
}

}  // namespace quiven::shell
