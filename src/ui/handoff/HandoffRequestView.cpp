/*
 * Builds the question, the waiting line and the answer buttons once, then refills them through
 * setData. The buttons depend on the kind of hand-over and are remade when that kind changes. A
 * ticker from the tick source drives tick, which lowers the seconds left and redraws the texts. A
 * press passes its response to whichever completion was set last.
 */
#include "ui/handoff/HandoffRequestView.h"

#include "foundation/L10n.h"
#include "ui/handoff/HandoffRowParts.h"
#include "ui/kit/SpinningProgressIndicator.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

using namespace handoff_ui;

namespace {

struct Answer {
    const char* key;
    const char* englishDefault;
    HandoffRequestResponse response;
};

// The answers of a kind of hand-over, left to right; the denial always last.
std::vector<Answer> answersFor(HandoffType type)
{
    const Answer allow{"HANDOFF_ALLOW", "Allow", HandoffRequestResponse::allowed};
    const Answer deny{"HANDOFF_DENY", "Deny", HandoffRequestResponse::denied};
    const Answer share{"HANDOFF_SHARE", "Share", HandoffRequestResponse::allowed};
    const Answer shareAll{"HANDOFF_SHARE_ALL", "Share with All", HandoffRequestResponse::shareAll};
    switch (type) {
    case HandoffType::pull:
    case HandoffType::unshare:
        return {allow, deny};
    case HandoffType::request:
        return {shareAll, share, deny};
    case HandoffType::push:
    case HandoffType::share:
    case HandoffType::take:
        break;
    }
    // The kinds that leave the switch by break can be refused here but not accepted.
    return {deny};
}

}  // namespace

// The count is taken from the timeout once, here, in whole seconds: 2.5 seconds' worth of
// nanoseconds gives 2, and no timeout gives 0, which starts no ticker. A null tick source falls
// back to the timers.
HandoffRequestView::HandoffRequestView(HandoffSessionMetadata metadata, std::optional<uint64_t> timeout,
                                       HandoffSession::Answer completion, std::shared_ptr<HandoffTickSource> ticks,
                                       QWidget* parent)
    : QWidget(parent),
      ticks_(ticks ? std::move(ticks) : HandoffTickSource::timers()),
      timeoutInSeconds_(timeout.value_or(0) / kNanosecondsPerSecond),
      requestLabel_(wrappingLabel(true)),
      statusLabel_(wrappingLabel(false)),
      buttonRow_(new QHBoxLayout)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(requestLabel_);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* spinner = new kit::SpinningProgressIndicator;
    spinner->setFixedSize(16, 16);
    spinner->startAnimation();
    line->addWidget(spinner, 0, Qt::AlignVCenter);
    QPalette secondary = statusLabel_->palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor());
    statusLabel_->setPalette(secondary);
    line->addWidget(statusLabel_, 1);
    column->addLayout(line);
    // The answers on a line of their own, at its end: beside them the countdown had the room of a
    // few words and wrapped onto two or three lines.
    auto* answers = new QHBoxLayout;
    answers->addStretch(1);
    answers->addLayout(buttonRow_);
    column->addLayout(answers);
    outer->addLayout(column, 1);
    // Needs the labels and the button row in place, as it fills all of them.
    setData(std::move(metadata), timeout, std::move(completion));
    // Shown for the first time: the count runs while there is one.
    if (timeoutInSeconds_ > 0)
        timer_ = ticks_->schedule([this] { tick(); });
}

// The ticker's callback holds a bare pointer to this view, so it is stopped before the members go.
HandoffRequestView::~HandoffRequestView() { disappear(); }

void HandoffRequestView::setData(HandoffSessionMetadata metadata, std::optional<uint64_t> timeout,
                                 HandoffSession::Answer completion)
{
    metadata_ = std::move(metadata);
    timeout_ = timeout;
    completion_ = std::move(completion);
    // buttonsFor_ starts empty and so differs from any kind, which makes the first call build the
    // buttons. Later data of the same kind leaves them alone, even during a press.
    if (buttonsFor_ != metadata_.config.type)
        rebuildButtons();
    redraw();
}

// Can run twice for one view: the row calls it when it drops the body, and the destructor calls it
// again.
void HandoffRequestView::disappear()
{
    if (timer_)
        timer_->invalidate();
}

// The ticker outlasts zero by one tick. From 2 the ticks give 1, then 0, where the countdown text
// disappears, and the third stops the ticker. Testing before subtracting keeps the unsigned count
// from wrapping.
void HandoffRequestView::tick()
{
    if (timeoutInSeconds_ > 0)
        --timeoutInSeconds_;
    else if (timer_)
        timer_->invalidate();
    redraw();
}

void HandoffRequestView::rebuildButtons()
{
    // Deletion is deferred because the change of kind may come from an answer whose click handler
    // is still running.
    for (QPushButton* b : buttons_)
        b->deleteLater();
    buttons_.clear();
    buttonsFor_ = metadata_.config.type;
    for (const Answer& answer : answersFor(metadata_.config.type)) {
        QPushButton* button = answerButton(QString::fromStdString(L10n::text(answer.key, answer.englishDefault, "")));
        // The response is fixed per button but the completion is read at the press, so setData can
        // replace it without reconnecting.
        connect(button, &QPushButton::clicked, this, [this, response = answer.response] {
            // A copy: the answer may replace this row's data while it runs.
            if (auto completion = completion_)
                completion(response);
        });
        buttonRow_->addWidget(button);
        buttons_.push_back(button);
    }
}

QString HandoffRequestView::requestText() const
{
    return format(L10n::text("ALERT_HANDOFF_REQUESTED_BODY", "\u201C%@\u201D wants to acquire container \u201C%@\u201D from you.", ""),
                  {metadata_.dstHostname, metadata_.containerName});
}

QString HandoffRequestView::statusText() const
{
    const std::string waiting = L10n::text("HANDOFF_WAITING", "Awaiting response", "");
    const HandoffType type = metadata_.config.type;
    // A push or a share shows the plain waiting text even while its count is running.
    if (timeoutInSeconds_ > 0 && type != HandoffType::push && type != HandoffType::share)
        return format(waiting + L10n::text("HANDOFF_TIMEOUT_COUNTDOWN", " - %d seconds to timeout", ""),
                      {timeoutInSeconds_});
    return QString::fromStdString(waiting);
}

void HandoffRequestView::redraw()
{
    requestLabel_->setText(requestText());
    statusLabel_->setText(statusText());
}

}  // namespace quiven
