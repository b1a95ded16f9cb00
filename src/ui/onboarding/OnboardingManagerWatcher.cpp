/*
 * Turns the manager's change signal into a deferred call: the sink raises pending_ and posts a
 * zero timer, whose turn lowers it and runs the handler.
 */
#include "ui/onboarding/OnboardingManagerWatcher.h"

#include "onboarding/OnboardingManager.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <utility>

namespace quiven {

OnboardingManagerWatcher::OnboardingManagerWatcher(const std::shared_ptr<OnboardingManager>& manager,
                                                   std::function<void()> changed, QObject* owner)
    : QObject(owner), changed_(std::move(changed))
{
    if (!manager)
        return;
    QPointer<OnboardingManagerWatcher> self(this);
    subscription_ = manager->objectWillChange().sink([self](std::monostate) {
        if (!self || self->pending_)
            return;
        self->pending_ = true;
        QTimer::singleShot(0, self.data(), [self] {
            if (!self)
                return;
            // Lowered before the handler runs, so a change the handler itself causes is scheduled
            // again.
            self->pending_ = false;
            if (self->changed_)
                self->changed_();
        });
    });
}

}  // namespace quiven
