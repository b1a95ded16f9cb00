/*
 * Shows a running session from the values given to setData and counts its time-out down in whole
 * seconds. setData stores the values and passes the time-out to an observer, which may call
 * timeoutChanged to restart the count; after that each tick lowers the count and redraws. The
 * texts are computed afresh from the stored fields, and redraw is the one place that writes them
 * to the labels.
 */
#include "ui/handoff/OngoingHandoffSessionView.h"

#include "foundation/L10n.h"
#include "handoff/HandoffSession.h"
#include "ui/handoff/HandoffProgressIndicator.h"
#include "ui/handoff/HandoffRowParts.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

using namespace handoff_ui;

namespace {
// Default texts shared by statusText and shownStatusText, so both give the same default for the
// same key.
constexpr const char* kWaiting = "Awaiting response from \u201C%@\u201D";
// The leading dash joins the countdown to the wait in statusText; shownStatusText strips it.
constexpr const char* kCountdown = " - %d seconds to timeout";
}  // namespace

OngoingHandoffSessionView::OngoingHandoffSessionView(HandoffSessionMetadata metadata, std::optional<double> progress,
                                                     bool waitingForRemoteToAccept, std::optional<uint32_t> jobId,
                                                     std::optional<uint64_t> timeout,
                                                     std::function<void()> onRequestCancel,
                                                     std::shared_ptr<HandoffTickSource> ticks, QWidget* parent)
    : QWidget(parent),
      ticks_(ticks ? std::move(ticks) : HandoffTickSource::timers()),
      timeoutObserver_([this](const std::optional<uint64_t>& t) { timeoutChanged(t); }),
      titleLabel_(wrappingLabel(true)),
      statusLabel_(wrappingLabel(false)),
      indicator_(new HandoffProgressIndicator),
      cancel_(xmarkButton([this] {
          // A copy: the request replaces this row's data, and this callback with it, while it runs.
          if (auto cancel = onRequestCancel_)
              cancel();
      }))
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    // The cancel button ends the title's line, so that the status with its countdown has the
    // row's whole width and reads on one line.
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    titleLine->addWidget(titleLabel_, 1);
    titleLine->addWidget(cancel_, 0, Qt::AlignTop);
    column->addLayout(titleLine);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(indicator_, 0, Qt::AlignVCenter);
    QPalette secondary = statusLabel_->palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor());
    statusLabel_->setPalette(secondary);
    line->addWidget(statusLabel_, 1);
    column->addLayout(line);
    // The outer layout is already installed on this row, so adding the column makes the row the
    // parent of widgets built without one, such as the indicator.
    outer->addLayout(column, 1);
    // Comes last because setData ends in redraw, which needs the finished labels, indicator and
    // button.
    setData(std::move(metadata), progress, waitingForRemoteToAccept, jobId, timeout, std::move(onRequestCancel));
}

// The ticker's action captures this row, so it is stopped before the members go.
OngoingHandoffSessionView::~OngoingHandoffSessionView() { disappear(); }

void OngoingHandoffSessionView::setData(HandoffSessionMetadata metadata, std::optional<double> progress,
                                        bool waitingForRemoteToAccept, std::optional<uint32_t> jobId,
                                        std::optional<uint64_t> timeout, std::function<void()> onRequestCancel)
{
    metadata_ = std::move(metadata);
    progress_ = progress;
    waitingForRemoteToAccept_ = waitingForRemoteToAccept;
    jobId_ = jobId;
    timeout_ = timeout;
    onRequestCancel_ = std::move(onRequestCancel);
    // The observer runs after the fields are stored and before the redraw, so a changed time-out
    // already shows its new count in this same redraw.
    timeoutObserver_.observe(timeout_);
    redraw();
}

// May be called more than once. The stopped ticker stays in timer_, and isCounting then reads
// false from it.
void OngoingHandoffSessionView::disappear()
{
    if (timer_)
        timer_->invalidate();
}

// Fractions of a second are cut off: a time-out of 30.9 seconds counts from 30. With no time-out
// the count is 0 and a ticker is still scheduled; its first tick finds 0 and stops it.
void OngoingHandoffSessionView::timeoutChanged(const std::optional<uint64_t>& timeout)
{
    // An absent new value ends the count: the row's own time-out is that same new value.
    timeoutInSeconds_ = timeout.value_or(0) / kNanosecondsPerSecond;
    // One timer at a time: a second one would lower the shared count twice a second.
    if (timer_)
        timer_->invalidate();
    timer_ = ticks_->schedule([this] { tick(); });
}

// The tick that reaches 0 does not stop the timer, the one after it does. From 2 the ticks give 1,
// then 0, then the stop, so isCounting stays true for one more second after the countdown has left
// the row.
void OngoingHandoffSessionView::tick()
{
    if (timeoutInSeconds_ > 0)
        --timeoutInSeconds_;
    else if (timer_)
        timer_->invalidate();
    redraw();
}

// The direction is seen from this host: as the source it names the destination, as the destination
// it names the source. The source is compared first. When the current host is neither, the "to"
// wording is used with an empty host name.
QString OngoingHandoffSessionView::title() const
{
    const HandoffConfig& config = metadata_.config;
    const char* toKey = "HANDOFF_ONGOING_TRANSFER_TO_TITLE";
    const char* toDefault = "Transferring container \u201C%@\u201D to \u201C%@\u201D";
    if (config.currentHostId == config.srcId)
        return format(L10n::text(toKey, toDefault, ""), {metadata_.containerName, metadata_.dstHostname});
    if (config.currentHostId == config.dstId)
        return format(L10n::text("HANDOFF_ONGOING_TRANSFER_FROM_TITLE",
                                 "Transferring container \u201C%@\u201D from \u201C%@\u201D", ""),
                      {metadata_.containerName, metadata_.srcHostname});
    return format(L10n::text(toKey, toDefault, ""), {metadata_.containerName, std::string()});
}

// Both status methods ask this, so they agree on when a countdown exists. At 0 the countdown goes
// although the row still waits. For push, share and take the count may run, but it is not shown.
bool OngoingHandoffSessionView::showsCountdown() const
{
    const HandoffType type = metadata_.config.type;
    return waitingForRemoteToAccept_ && timeoutInSeconds_ > 0 &&
           (type == HandoffType::pull || type == HandoffType::unshare || type == HandoffType::request);
}

// The host named is the one whose answer is awaited: the destination for push and share, the
// source for pull, unshare and request. A take has no waiting text and reads as continuing even
// while the waiting flag is set.
QString OngoingHandoffSessionView::statusText() const
{
    if (!waitingForRemoteToAccept_)
        return QString::fromStdString(L10n::text("HANDOFF_CONTINUING", "Continuing Handoff", ""));
    const std::string waiting = L10n::text("HANDOFF_WAITING_FOR_REMOTE_TO_ACCEPT", kWaiting, "");
    switch (metadata_.config.type) {
    case HandoffType::push:
    case HandoffType::share:
        return format(waiting, {metadata_.dstHostname});
    case HandoffType::pull:
    case HandoffType::unshare:
    case HandoffType::request:
        // The two patterns are joined before formatting, so the name and then the seconds fill one
        // text: Awaiting response from “beta” - 12 seconds to timeout.
        if (showsCountdown())
            return format(waiting + L10n::text("HANDOFF_TIMEOUT_COUNTDOWN", kCountdown, ""),
                          {metadata_.srcHostname, timeoutInSeconds_});
        return format(waiting, {metadata_.srcHostname});
    case HandoffType::take:
        break;
    }
    return QString::fromStdString(L10n::text("HANDOFF_CONTINUING", "Continuing Handoff", ""));
}

QString OngoingHandoffSessionView::shownStatusText() const
{
    if (!showsCountdown())
        return statusText();
    // The wait and its countdown do not fit on one line of the row with a host's name in it:
    // the countdown takes the line below, without the dash that joined it to the wait.
    static const QRegularExpression joint(QStringLiteral("^\\s*[-\u2013\u2014]?\\s*"));
    // Only the head of the text is stripped: " - 12 seconds to timeout" becomes "12 seconds to
    // timeout". A translation that uses a longer dash, or none, comes out right as well.
    const QString countdown = format(L10n::text("HANDOFF_TIMEOUT_COUNTDOWN", kCountdown, ""), {timeoutInSeconds_});
    // The source host can be named without a switch, because showsCountdown is true only for the
    // types that wait for the source.
    return format(L10n::text("HANDOFF_WAITING_FOR_REMOTE_TO_ACCEPT", kWaiting, ""), {metadata_.srcHostname}) +
           QLatin1Char('\n') + QString(countdown).remove(joint);
}

// Reads the button's own hidden flag. isVisible would also be false whenever the row itself is not
// on screen.
bool OngoingHandoffSessionView::cancelShown() const { return !cancel_->isHidden(); }

void OngoingHandoffSessionView::redraw()
{
    titleLabel_->setText(title());
    statusLabel_->setText(shownStatusText());
    indicator_->setProgress(progress_);
    cancel_->setVisible(waitingForRemoteToAccept_ && jobId_.has_value());
}

}  // namespace quiven
