// The row body of a running hand-over: its direction and other host as the title, its progress,
// whether the other host still has to accept (with the seconds left of a pull, unshare or
// request), and a cancel button while it waits with a known job. It changes no session: the
// cancel goes out through onRequestCancel.
//
// The count-down is the row's own: it starts at each change of the session's time-out after the
// row was first shown (never for the first value) and falls once a second to 0.
#pragma once

#include "handoff/HandoffSessionMetadata.h"
#include "ui/handoff/HandoffTicks.h"
#include "ui/onboarding/ValueChangeObserver.h"

#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace quiven {

class HandoffProgressIndicator;

class OngoingHandoffSessionView : public QWidget {
public:
    OngoingHandoffSessionView(HandoffSessionMetadata metadata, std::optional<double> progress,
                              bool waitingForRemoteToAccept, std::optional<uint32_t> jobId,
                              std::optional<uint64_t> timeout, std::function<void()> onRequestCancel,
                              std::shared_ptr<HandoffTickSource> ticks, QWidget* parent = nullptr);
    ~OngoingHandoffSessionView() override;

    // Newer data of the same session: the count-down and its timer stay.
    void setData(HandoffSessionMetadata metadata, std::optional<double> progress, bool waitingForRemoteToAccept,
                 std::optional<uint32_t> jobId, std::optional<uint64_t> timeout,
                 std::function<void()> onRequestCancel);
    // The row leaves the list: its timer stops.
    void disappear();

    QString title() const;
    QString statusText() const;
    // The status as the row shows it: with a countdown, the wait on one line and the countdown on
    // the next.
    QString shownStatusText() const;
    uint64_t timeoutInSeconds() const { return timeoutInSeconds_; }
    bool isCounting() const { return timer_ && timer_->isValid(); }
    // Shown only while waiting with a job id.
    bool cancelShown() const;
    QToolButton* cancelButton() const { return cancel_; }
    const QLabel* statusLabel() const { return statusLabel_; }
    HandoffProgressIndicator* progressIndicator() const { return indicator_; }

private:
    void timeoutChanged(const std::optional<uint64_t>& timeout);
    void tick();
    void redraw();
    bool showsCountdown() const;

    HandoffSessionMetadata metadata_;
    std::optional<double> progress_;
    bool waitingForRemoteToAccept_ = false;
    std::optional<uint32_t> jobId_;
    std::optional<uint64_t> timeout_;
    std::function<void()> onRequestCancel_;

    std::shared_ptr<HandoffTickSource> ticks_;
    std::unique_ptr<HandoffTicker> timer_;
    uint64_t timeoutInSeconds_ = 0;
    ValueChangeObserver<std::optional<uint64_t>> timeoutObserver_;

    QLabel* titleLabel_;
    QLabel* statusLabel_;
    HandoffProgressIndicator* indicator_;
    QToolButton* cancel_;
};

}  // namespace quiven
