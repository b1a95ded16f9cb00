// One row of the hand-over sessions list: the application's icon (with the caution badge for a
// failed session or one waiting for a retry decision) and the body for the session's status.
// The list keeps one row per session id; newer data of the session reaches the same row, and a
// new status case swaps the body.
#pragma once

#include "handoff/HandoffSession.h"
#include "ui/handoff/HandoffTicks.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

namespace quiven {

class HandoffSessionPicture;
class OngoingHandoffSessionView;
class HandoffRequestView;
class FailedHandoffView;
class RetryHandoffView;

class HandoffSessionView : public QWidget {
public:
    HandoffSessionView(HandoffSession session, std::function<void()> onClear, std::function<void()> onRequestCancel,
                       std::shared_ptr<HandoffTickSource> ticks = {}, QWidget* parent = nullptr);
    ~HandoffSessionView() override;

    void setSession(HandoffSession session, std::function<void()> onClear, std::function<void()> onRequestCancel);
    // The row leaves the list: the body's timer stops.
    void disappear();

    const HandoffSession& session() const { return session_; }
    HandoffSessionPicture* picture() const { return picture_; }
    QWidget* body() const { return body_; }
    // The body, when it is of that kind.
    OngoingHandoffSessionView* ongoing() const;
    HandoffRequestView* request() const;
    FailedHandoffView* failed() const;
    RetryHandoffView* retry() const;

private:
    void buildBody();

    HandoffSession session_;
    std::function<void()> onClear_;
    std::function<void()> onRequestCancel_;
    std::shared_ptr<HandoffTickSource> ticks_;
    HandoffSessionPicture* picture_;
    QWidget* body_ = nullptr;
    size_t bodyCase_ = 0;
};

}  // namespace quiven
