// The application's smoke run (-selfTest DIR): launched offscreen like any run, it answers every
// alert (with its second button, the cancelling one, so nothing leaves the machine) after drawing it into DIR; once
// the launch has ended and the driver client lists two devices it draws the main window's tabs,
// the Label tab with the portable device chosen, the main menu and the Devices menu into DIR,
// restarts a device from the Devices menu and waits until it is listed again, draws the
// onboarding sheet when one is shown (signed out: its sign-in page) and the About panel and
// takes the quit path. Devices that do not come
// within two minutes end the run with status 1. Each picture's path is printed on standard
// output. Main thread only.
#pragma once

#include "alert/UserAlertPresenter.h"

#include <QtCore/QObject>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QImage;
class QMenu;

class QWidget;

namespace quiven::shell {

class AppDelegate;

class SelfTest : public QObject {
public:
    SelfTest(AppDelegate& delegate, std::filesystem::path directory);
    ~SelfTest() override;

    // The picture's file in the folder, written and printed; false when it could not be written
    // or is one flat colour.
    bool save(const QImage& image, const std::string& name) const;
    // The window's picture, after the layout check of what it shows.
    bool save(QWidget& window, const std::string& name) const;
    bool failed() const { return failed_; }

private:
    void waitForDevices(int ticksLeft);
    void takePictures();
    // The Label tab once the portable device's label is shown, then the rest.
    void waitForLabel(int ticksLeft);
    void takeLastPictures();
    // Restart Device from the Devices menu for the first device that offers it, then waits until
    // the device has left the driver client's list and is listed again; false when no device
    // offers it.
    bool restartFromMenu(QMenu& devices);
    void waitForRestart(const std::string& fguid, bool left, int ticksLeft);
    // The About panel, then the quit path.
    void finish();

    AppDelegate& delegate_;
    std::filesystem::path directory_;
    std::shared_ptr<UserAlertPresenter> presenter_;
    mutable bool failed_ = false;
};

// The self test's folder when this run is one (the standard default "selfTest"); none otherwise.
std::optional<std::string> selfTestDirectory();

}  // namespace quiven::shell
