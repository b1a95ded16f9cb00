// A background task of the onboarding manager: the running coroutine and the cancel flag it
// checks at its suspension points. The manager keeps the task's newest identity beside it, and a
// finishing task applies its result only while that identity is still its own.
#pragma once

#include <QCoroTask>

#include <memory>

namespace quiven {

class OnboardingTask {
public:
    using CancelFlag = std::shared_ptr<const bool>;

    // A flag for a task about to start; the task's body holds it and asks it.
    OnboardingTask() = default;
    OnboardingTask(OnboardingTask&&) = default;
    OnboardingTask& operator=(OnboardingTask&&) = default;

    // What the task's body asks: true once cancel() ran.
    CancelFlag flag() const { return cancelled_; }
    // The coroutine; a task that is let go of runs on to its end.
    void setTask(QCoro::Task<void> task) { task_ = std::move(task); }

    void cancel() { *cancelled_ = true; }
    bool isCancelled() const { return *cancelled_; }

private:
    std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
    QCoro::Task<void> task_;
};

}  // namespace quiven
