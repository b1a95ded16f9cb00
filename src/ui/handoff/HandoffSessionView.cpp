/*
 * Holds a session and shows the body widget that matches its status. New data enters through
 * setSession, which stores it, updates the badge and then either refills the current body or, when
 * the status case differs, has buildBody replace it. The stored callbacks and the shared tick
 * source are handed on to the bodies that use them. Leaving the list, swapping the body and
 * destruction all go through disappear, which stops the body's activity.
 */
#include "ui/handoff/HandoffSessionView.h"

#include "ui/handoff/FailedHandoffView.h"
#include "ui/handoff/HandoffIcons.h"
#include "ui/handoff/HandoffRequestView.h"
#include "ui/handoff/HandoffRowParts.h"
#include "ui/handoff/OngoingHandoffSessionView.h"
#include "ui/handoff/RetryHandoffView.h"

#include <QtWidgets/QHBoxLayout>

namespace quiven {

namespace {

// The gap from icon to body: 6 points lie inside the picture as overhang and the other 6 are added
// as spacing.
constexpr int kSpacing = 12;

bool hasBadge(const HandoffSession::Status& status)
{
    return std::holds_alternative<HandoffSession::Failed>(status) || std::holds_alternative<HandoffSession::Retry>(status);
}

}  // namespace

HandoffSessionView::HandoffSessionView(HandoffSession session, std::function<void()> onClear,
                                       std::function<void()> onRequestCancel, std::shared_ptr<HandoffTickSource> ticks,
                                       QWidget* parent)
    : QWidget(parent),
      session_(std::move(session)),
      onClear_(std::move(onClear)),
      onRequestCancel_(std::move(onRequestCancel)),
      ticks_(ticks ? std::move(ticks) : HandoffTickSource::timers()),
      picture_(new HandoffSessionPicture(hasBadge(session_.status)))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(handoff_ui::kDefaultPadding, 0, handoff_ui::kDefaultPadding, 0);
    row->setSpacing(0);
    row->addWidget(picture_, 0, Qt::AlignVCenter);
    // The picture is wider than the icon by the badge's overhang, which the spacing gives back.
    row->addSpacing(kSpacing - HandoffSessionPicture::kBadgeOffset);
    buildBody();
}

// The body is a child and is destroyed later, by the QWidget base, so it is stopped here first.
HandoffSessionView::~HandoffSessionView() { disappear(); }

// The failed and retry bodies take no tick source, so there is nothing to stop in them.
void HandoffSessionView::disappear()
{
    if (auto* o = ongoing())
        o->disappear();
    if (auto* r = request())
        r->disappear();
}

void HandoffSessionView::setSession(HandoffSession session, std::function<void()> onClear,
                                    std::function<void()> onRequestCancel)
{
    // The members are replaced before the body is touched, because both the refill and buildBody
    // read from them.
    session_ = std::move(session);
    onClear_ = std::move(onClear);
    onRequestCancel_ = std::move(onRequestCancel);
    picture_->setBadge(hasBadge(session_.status));
    // Compares the kind of status, not its contents. Progress going from 0.2 to 0.3 stays in the
    // same body, and a request keeps its countdown; going from Requested to Ongoing builds a new
    // body.
    if (session_.status.index() != bodyCase_) {
        buildBody();
        return;
    }
    const HandoffSession& s = session_;
    if (auto* o = ongoing()) {
        const auto& st = std::get<HandoffSession::Ongoing>(s.status);
        o->setData(s.metadata, st.progress, st.waitingForRemoteToAccept, s.jobId, s.timeout, onRequestCancel_);
    } else if (auto* r = request()) {
        r->setData(s.metadata, s.timeout, std::get<HandoffSession::Requested>(s.status).completion);
    } else if (auto* f = failed()) {
        f->setData(std::get<HandoffSession::Failed>(s.status).errorMessage, onClear_);
    } else if (auto* t = retry()) {
        t->setData(s.metadata, std::get<HandoffSession::Retry>(s.status).completion, onClear_);
    }
}

// Serves the first build, when body_ is null, as well as every later swap.
void HandoffSessionView::buildBody()
{
    if (body_) {
        // Must come before body_ is cleared, since disappear finds the view to stop through it.
        disappear();
        body_->hide();
        layout()->removeWidget(body_);
        // The swap may be caused by a press inside this very body, so it is hidden and taken out
        // of the layout now but deleted once control is back in the event loop.
        body_->deleteLater();
        body_ = nullptr;
    }
    const HandoffSession& s = session_;
    // Recorded with each build so that setSession compares against the body actually shown.
    bodyCase_ = s.status.index();
    if (const auto* st = std::get_if<HandoffSession::Ongoing>(&s.status))
        body_ = new OngoingHandoffSessionView(s.metadata, st->progress, st->waitingForRemoteToAccept, s.jobId, s.timeout,
                                              onRequestCancel_, ticks_);
    else if (const auto* st = std::get_if<HandoffSession::Requested>(&s.status))
        body_ = new HandoffRequestView(s.metadata, s.timeout, st->completion, ticks_);
    else if (const auto* st = std::get_if<HandoffSession::Failed>(&s.status))
        body_ = new FailedHandoffView(st->errorMessage, onClear_);
    else if (const auto* st = std::get_if<HandoffSession::Retry>(&s.status))
        body_ = new RetryHandoffView(s.metadata, st->completion, onClear_);
    // The cast holds because the constructor installs a QHBoxLayout. Stretch 1 gives the body the
    // width the picture leaves.
    static_cast<QHBoxLayout*>(layout())->addWidget(body_, 1);
}

// At most one of these four lookups finds the body; the others give null, as all do before the
// first build.
OngoingHandoffSessionView* HandoffSessionView::ongoing() const { return dynamic_cast<OngoingHandoffSessionView*>(body_); }
HandoffRequestView* HandoffSessionView::request() const { return dynamic_cast<HandoffRequestView*>(body_); }
FailedHandoffView* HandoffSessionView::failed() const { return dynamic_cast<FailedHandoffView*>(body_); }
RetryHandoffView* HandoffSessionView::retry() const { return dynamic_cast<RetryHandoffView*>(body_); }

}  // namespace quiven
