// The receiving end of one observation: a Qt object on the main thread that the bus calls for
// each matching signal, and that then asks the bus who sent it.
#pragma once

#include "platform/notify/Notify.h"

#include <QtCore/QObject>
#include <QtDBus/QDBusMessage>

namespace platform::notify {

class Receiver : public QObject {
    Q_OBJECT
public:
    Receiver(QString name, std::function<void(const Notification&)> handler);
    ~Receiver() override;
    bool start();

public slots:
    void onPosted(const QDBusMessage& message);

private:
    QString name_;
    std::function<void(const Notification&)> handler_;
    bool connected_ = false;
};

}  // namespace platform::notify
