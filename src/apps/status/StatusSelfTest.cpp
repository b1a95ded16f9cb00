#include "apps/status/StatusSelfTest.h"

#include "apps/status/LoginAppDelegate.h"
#include "apps/status/StatusItem.h"
#include "driverclient/DriverClient.h"
#include "foundation/host/AppLog.h"
#include "ui/kit/LayoutCheck.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtWidgets/QMenu>

#include <cstdio>

namespace quiven::status {

namespace {

// The stand-in's default scenario has two devices; a poll every 100 ms for at most 20 s.
constexpr int kExpectedDevices = 2;
constexpr int kPollMs = 100;
constexpr int kMaxPolls = 200;

}  // namespace

StatusSelfTest::StatusSelfTest(LoginAppDelegate& delegate, QString directory)
    : delegate_(delegate), directory_(std::move(directory))
{
    connect(&delegate_, &LoginAppDelegate::didLaunch, this, [this] { capture(); });
}

void StatusSelfTest::capture()
{
    // The devices found and the sign-in check ended, so that the menu shows what a user sees.
    const bool ready = delegate_.dataSource()->connectedDevices().size() >= kExpectedDevices &&
                       !delegate_.model().launchTitle().empty();
    if (!ready && ++polls_ < kMaxPolls) {
        QTimer::singleShot(kPollMs, this, [this] { capture(); });
        return;
    }
    QDir().mkpath(directory_);
    bool ok = true;
    const auto save = [&](const QImage& image, const char* name) {
        const QString path = QDir(directory_).filePath(QString::fromLatin1(name));
        if (image.isNull() || !image.save(path)) {
            appLog().log("selfTest: could not write " + path.toStdString());
            ok = false;
            return;
        }
        std::printf("selfTest: wrote %s\n", path.toLocal8Bit().constData());
        std::fflush(stdout);
    };
    StatusItem& item = delegate_.statusBarItem();
    const QString shown = item.imageName();
    item.setImage(QStringLiteral("qv_menu"));
    save(item.render(64), "status-icon-normal.png");
    item.setImage(QStringLiteral("qv_menu-alert"));
    save(item.render(64), "status-icon-alert.png");
    item.setImage(shown);

    QMenu* menu = delegate_.statusBarMenu();
    delegate_.rebuildDeviceMenu();
    delegate_.menuWillOpen();
    menu->ensurePolished();
    menu->adjustSize();
    // What a person would find cut off in the menu fails the run, each widget by name.
    for (const QString& fault : kit::layoutFaults(*menu)) {
        appLog().log("selfTest: status-menu: cut off: " + fault.toStdString());
        std::fprintf(stderr, "selfTest: status-menu: cut off: %s\n", fault.toUtf8().constData());
        ok = false;
    }
    save(menu->grab().toImage(), "status-menu.png");
    delegate_.menuDidClose();
    QTimer::singleShot(0, &delegate_, [this, ok] {
        delegate_.terminate();
        QCoreApplication::exit(ok ? 0 : 1);
    });
}

}  // namespace quiven::status
