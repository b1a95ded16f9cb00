/*
 * Shows a disconnection alert once the application has launched, closes it from the event loop and
 * reports both steps on standard output. run() blocks in the modal alert, so eventFilter() does
 * its work inside that nested loop, between the filter's installation and its removal. The
 * "closed" line follows only after run() has returned to the main loop.
 */
#include "apps/status/StatusAlertCheck.h"

#include "apps/status/LoginAppDelegate.h"
#include "apps/status/StatusUserInterface.h"
#include "foundation/DisplayNames.h"
#include "platform/defaults/Defaults.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <cstdio>

namespace quiven::status {

namespace {

void say(const char* line)
{
    std::printf("alertCheck: %s\n", line);
    std::fflush(stdout);
}

}  // namespace

StatusAlertCheck::StatusAlertCheck(LoginAppDelegate& delegate) : delegate_(delegate)
{
    // The zero timer starts run() from the event loop, so the modal alert does not hold up the
    // didLaunch emission.
    connect(&delegate_, &LoginAppDelegate::didLaunch, this, [this] { QTimer::singleShot(0, this, [this] { run(); }); });
}

StatusAlertCheck::~StatusAlertCheck()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool StatusAlertCheck::requested() { return platform::defaults::Defaults::standard().boolean("alertCheck"); }

bool StatusAlertCheck::eventFilter(QObject* watched, QEvent* event)
{
    auto* dialog = qobject_cast<QDialog*>(watched);
    // The filter sees the events of every object in the application; only a top-level dialog
    // counts.
    if (event->type() == QEvent::Show && dialog && dialog->isWindow()) {
        say("shown");
        // Closed as its close button closes it, once it is up.
        QTimer::singleShot(0, dialog, [dialog = QPointer<QDialog>(dialog)] {
            if (dialog)
                dialog->close();
        });
    }
    // The event is passed on, so the dialog still handles its own showing.
    return QObject::eventFilter(watched, event);
}

void StatusAlertCheck::run()
{
    qApp->installEventFilter(this);
    StatusUserInterface(&delegate_).disconnectFinished(std::nullopt, std::nullopt, invalidGUID(), std::nullopt);
    qApp->removeEventFilter(this);
    // A quit would end the loop at its next turn: two turns later the agent is still there.
    QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [] { say("closed"); }); });
}

}  // namespace quiven::status
