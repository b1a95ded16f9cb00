// The row body of a hand-over that another host asks for and this host has to answer: who wants
// which container, a waiting line with the seconds left of the request's time limit, and the
// answers that fit the kind of hand-over. Each press hands one answer to the completion; the
// row sends nothing when the count ends (the device keeps the time limit).
#pragma once

#include "handoff/HandoffSession.h"
#include "handoff/HandoffSessionMetadata.h"
#include "ui/handoff/HandoffTicks.h"

#include <QtWidgets/QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QHBoxLayout;

namespace quiven {

class HandoffRequestView : public QWidget {
public:
    HandoffRequestView(HandoffSessionMetadata metadata, std::optional<uint64_t> timeout,
                       HandoffSession::Answer completion, std::shared_ptr<HandoffTickSource> ticks,
                       QWidget* parent = nullptr);
    ~HandoffRequestView() override;

    // Newer data of the same request: the count goes on from where it stands.
    void setData(HandoffSessionMetadata metadata, std::optional<uint64_t> timeout, HandoffSession::Answer completion);
    // The row leaves the list: its timer stops.
    void disappear();

    QString requestText() const;
    QString statusText() const;
    uint64_t timeoutInSeconds() const { return timeoutInSeconds_; }
    bool isCounting() const { return timer_ && timer_->isValid(); }
    // Left to right.
    const std::vector<QPushButton*>& buttons() const { return buttons_; }
    const QLabel* statusLabel() const { return statusLabel_; }

private:
    void tick();
    void rebuildButtons();
    void redraw();

    HandoffSessionMetadata metadata_;
    std::optional<uint64_t> timeout_;
    HandoffSession::Answer completion_;

    std::shared_ptr<HandoffTickSource> ticks_;
    std::unique_ptr<HandoffTicker> timer_;
    uint64_t timeoutInSeconds_ = 0;
    std::optional<HandoffType> buttonsFor_;

    QLabel* requestLabel_;
    QLabel* statusLabel_;
    QHBoxLayout* buttonRow_;
    std::vector<QPushButton*> buttons_;
};

}  // namespace quiven
