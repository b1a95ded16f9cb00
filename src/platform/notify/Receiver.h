// The receiving end of one observation: a Qt object on the main thread that the bus calls for
// each matching signal, and that then asks the bus who sent it.
#pragma once

#include "platform/notify/Notify.h"

#include <QtCore/QObject>
#include <QtDBus/QDBusMessage>

#include <deque>
#include <memory>

namespace platform::notify {

class Receiver : public QObject {
    Q_OBJECT
public:
    Receiver(QString name, std::function<void(const Notification&)> handler);
    ~Receiver() override;
    bool start();
    // No handler call after this, also for notifications already on their way.
    void stop();

public slots:
    void onPosted(const QDBusMessage& message);

private:
    struct Arrival {
        Notification notification;
        bool ready = false;
    };
    // Hands the notifications whose senders are known to the handler, in the order they came.
    void deliverReady();

    QString name_;
    std::function<void(const Notification&)> handler_;
    bool connected_ = false;
    // Arrivals wait here until their sender is known: the bus may answer out of order.
    std::deque<std::shared_ptr<Arrival>> arrivals_;
};

}  // namespace platform::notify
