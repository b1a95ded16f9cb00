// Re-reads the onboarding manager after it changed: every announcement of a change
// (objectWillChange, sent before the new value is stored) schedules one call of the handler on a
// later turn of the main queue, so a burst of writes is read once and always after its last
// value landed. Belongs to a widget; nothing runs once that widget or the manager is gone.
#pragma once

#include "platform/combine/AnyCancellable.h"

#include <QtCore/QObject>

#include <functional>
#include <memory>

namespace quiven {

class OnboardingManager;

class OnboardingManagerWatcher : public QObject {
public:
    OnboardingManagerWatcher(const std::shared_ptr<OnboardingManager>& manager, std::function<void()> changed,
                             QObject* owner);
    // A re-read is waiting for its turn.
    bool isPending() const { return pending_; }

private:
    std::function<void()> changed_;
    bool pending_ = false;
    platform::combine::AnyCancellable subscription_;
};

}  // namespace quiven
