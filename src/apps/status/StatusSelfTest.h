// `-selfTest DIR`: once launched, the delegate waits (bounded) for the devices the driver
// client finds, draws its icon in both forms and its menu into DIR as status-icon-normal.png,
// status-icon-alert.png and status-menu.png, and quits with status 0 (1 when a picture could not
// be written).
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

namespace quiven::status {

class LoginAppDelegate;

class StatusSelfTest : public QObject {
    Q_OBJECT
public:
    StatusSelfTest(LoginAppDelegate& delegate, QString directory);

private:
    void capture();

    LoginAppDelegate& delegate_;
    QString directory_;
    int polls_ = 0;
};

}  // namespace quiven::status
