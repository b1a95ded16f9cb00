// The rows of the sessions window, offscreen with hand-turned ticks: the request row's answers
// and count-down, the ongoing row's titles, status lines, cancel button and count-down, and the
// session row's picture, failed and retry bodies.
#include "HandoffUiFixture.h"

#include "ui/handoff/FailedHandoffView.h"
#include "ui/handoff/HandoffIcons.h"
#include "ui/handoff/HandoffProgressIndicator.h"
#include "ui/handoff/HandoffRequestView.h"
#include "ui/handoff/HandoffSessionView.h"
#include "ui/handoff/OngoingHandoffSessionView.h"
#include "ui/handoff/RetryHandoffView.h"
#include "ui/onboarding/ValueChangeObserver.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace handoff_test {
namespace {

using Rows = HandoffUi;

// Builds the row widgets directly from made-up sessions, drives them with clicks, new data and
// manual ticks, and reads back their texts, counts and timers. The rows take the fixture's ticks
// object, so one tick moves every count running on it and running() tells how many timers are
// alive. Time-outs go in as nanoseconds and come out as whole seconds. The later tests put the
// same bodies inside a whole session row and check which body and which picture a status brings.
QStringList titles(const std::vector<QPushButton*>& buttons)
{
    QStringList out;
    for (QPushButton* b : buttons)
        out << b->text();
    return out;
}

// The first value observed only becomes the base for comparison and is not reported. After that a
// value is reported when it differs from the one before, so the seven calls give three reports: 1
// to 2, 2 to 1, and 1 to none. An empty optional is a value like the others and is written down as
// -1.
TEST_F(Rows, TheValueChangeObserverComparesWithTheValueLastShown)
{
    std::vector<int> seen;
    ValueChangeObserver<std::optional<int>> observer([&](const std::optional<int>& v) { seen.push_back(v.value_or(-1)); });
    // First drawn with 1: nothing; then 1, 2, 2, 1, none, none.
    for (std::optional<int> v : {std::optional<int>(1), std::optional<int>(1), std::optional<int>(2),
                                 std::optional<int>(2), std::optional<int>(1), std::optional<int>(), std::optional<int>()})
        observer.observe(v);
    EXPECT_EQ(seen, (std::vector<int>{2, 1, -1}));
}

// The kind of hand-over decides which buttons exist. A request can be shared with all, shared or
// denied, a pull or an unshare allowed or denied, and a push, share or take only denied. The
// answers are listed in the order of the buttons, so a button wired to the wrong answer shows up
// as a difference.
TEST_F(Rows, TheRequestRowOffersTheAnswersOfItsKindOneAnswerAPress)
{
    struct Row {
        HandoffType type;
        QStringList buttons;
        std::vector<HandoffRequestResponse> answers;
    } rows[] = {
        {HandoffType::request, {"Share with All", "Share", "Deny"},
         {HandoffRequestResponse::shareAll, HandoffRequestResponse::allowed, HandoffRequestResponse::denied}},
        {HandoffType::pull, {"Allow", "Deny"}, {HandoffRequestResponse::allowed, HandoffRequestResponse::denied}},
        {HandoffType::unshare, {"Allow", "Deny"}, {HandoffRequestResponse::allowed, HandoffRequestResponse::denied}},
        {HandoffType::push, {"Deny"}, {HandoffRequestResponse::denied}},
        {HandoffType::share, {"Deny"}, {HandoffRequestResponse::denied}},
        {HandoffType::take, {"Deny"}, {HandoffRequestResponse::denied}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.type)));
        std::vector<HandoffRequestResponse> answers;
        HandoffRequestView view(meta(row.type, "H1", "H2", "H1"), std::nullopt,
                                [&](HandoffRequestResponse r) { answers.push_back(r); }, ticks);
        EXPECT_EQ(titles(view.buttons()), row.buttons);
        // Left to right as laid out.
        view.resize(480, 80);
        // The buttons have their real places only after the view is shown and its pending events
        // have run, so the left-to-right check must come after settle().
        view.show();
        settle();
        for (size_t i = 1; i < view.buttons().size(); ++i)
            EXPECT_LT(view.buttons()[i - 1]->geometry().x(), view.buttons()[i]->geometry().x());
        // All buttons of one view are pressed in turn. The row does not lock itself after the
        // first answer: a request row gives three answers for three presses.
        for (QPushButton* b : view.buttons())
            b->click();
        EXPECT_EQ(answers, row.answers);
        EXPECT_EQ(view.requestText(),
                  QString::fromUtf8("\u201Cstudio\u201D wants to acquire container \u201CProjects\u201D from you."));
    }
}

TEST_F(Rows, TheRequestRowCountsItsLimitDownAndSendsNothingAtTheEnd)
{
    int answers = 0;
    // The limit is in nanoseconds: 30'000'000'000 is shown as 30 seconds.
    auto view = std::make_unique<HandoffRequestView>(meta(HandoffType::pull, "H1", "H2", "H1"), 30'000'000'000u,
                                                     [&](HandoffRequestResponse) { ++answers; }, ticks);
    EXPECT_EQ(view->statusText(), "Awaiting response - 30 seconds to timeout");
    EXPECT_EQ(ticks->running(), 1);
    for (int left = 29; left >= 1; --left) {
        ticks->tick();
        EXPECT_EQ(view->statusText(), QStringLiteral("Awaiting response - %1 seconds to timeout").arg(left));
    }
    // The 30th tick brings the count to zero and takes the suffix off the text, but the timer is
    // still running. It takes the 31st tick to end it, which is why isCounting() is checked after
    // both.
    ticks->tick();
    EXPECT_EQ(view->statusText(), "Awaiting response");
    EXPECT_TRUE(view->isCounting());
    ticks->tick();
    EXPECT_FALSE(view->isCounting());
    EXPECT_EQ(view->statusText(), "Awaiting response");
    // Running out of time gives no answer on the user's behalf; the callback is reached by the
    // buttons alone.
    EXPECT_EQ(answers, 0);

    struct Start {
        // Parts of a second are cut off, not rounded: 999'999'999 gives 0 seconds and starts no
        // timer, and 30'500'000'000 gives 30. No limit at all behaves like the first case.
        std::optional<uint64_t> timeout;
        HandoffType type;
        QString text;
        // Timers running right after construction. A share starts one although its text shows no
        // seconds, so the text alone does not tell whether a row counts.
        int timers;
    } starts[] = {
        {999'999'999u, HandoffType::pull, "Awaiting response", 0},
        {std::nullopt, HandoffType::pull, "Awaiting response", 0},
        {30'500'000'000u, HandoffType::unshare, "Awaiting response - 30 seconds to timeout", 1},
        {20'000'000'000u, HandoffType::share, "Awaiting response", 1},
    };
    for (const Start& s : starts) {
        // Each start gets its own ticks object, so running() counts the timer of this row and of
        // no other.
        ticks = std::make_shared<ManualTicks>();
        HandoffRequestView row(meta(s.type, "H1", "H2", "H1"), s.timeout, [](HandoffRequestResponse) {}, ticks);
        EXPECT_EQ(row.statusText(), s.text);
        EXPECT_EQ(ticks->running(), s.timers);
    }
    // A share counts unseen.
    HandoffRequestView share(meta(HandoffType::share, "H1", "H2", "H1"), 20'000'000'000u, [](HandoffRequestResponse) {},
                             ticks);
    ticks->tick(5);
    EXPECT_EQ(share.timeoutInSeconds(), 15u);
    EXPECT_EQ(share.statusText(), "Awaiting response");
}

// New data for a request row replaces the answer callback but leaves a running count alone. After
// 4 ticks of 30 seconds the row is given a limit of 90 seconds and still reads 30 - 4 = 26.
TEST_F(Rows, TheRequestRowsCountSurvivesNewerDataAndStopsWhenRemoved)
{
    std::vector<std::string> answered;
    auto view = std::make_unique<HandoffRequestView>(meta(HandoffType::pull, "H1", "H2", "H1"), 30'000'000'000u,
                                                     [&](HandoffRequestResponse) { answered.push_back("first"); }, ticks);
    ticks->tick(4);
    view->setData(meta(HandoffType::pull, "H1", "H2", "H1"), 90'000'000'000u,
                  [&](HandoffRequestResponse) { answered.push_back("second"); });
    EXPECT_EQ(view->timeoutInSeconds(), 26u);
    view->buttons()[0]->click();
    // The press reaches the callback of the latest setData; the first one must not be called any
    // more.
    EXPECT_EQ(answered, std::vector<std::string>{"second"});
    EXPECT_EQ(ticks->running(), 1);
    view.reset();
    // The row stops its timer when it is destroyed. A timer left running would tick into a deleted
    // widget.
    EXPECT_EQ(ticks->running(), 0);
}

// The title depends on where the current host stands. H1 is the source, so it reads "to" with the
// target's name; H2 is the target, so it reads "from" with the source's name. H3 is neither, and
// the row falls back to "to" with an empty name.
TEST_F(Rows, TheOngoingRowsTitleFollowsThisHostsSide)
{
    struct Row {
        const char* current;
        QString title;
    } rows[] = {
        {"H1", QString::fromUtf8("Transferring container \u201CProjects\u201D to \u201Cdesk\u201D")},
        {"H2", QString::fromUtf8("Transferring container \u201CProjects\u201D from \u201Cstudio\u201D")},
        {"H3", QString::fromUtf8("Transferring container \u201CProjects\u201D to \u201C\u201D")},
    };
    for (const Row& row : rows) {
        OngoingHandoffSessionView view(meta(HandoffType::push, "H1", "H2", row.current, "N1", "studio", "desk"),
                                       std::nullopt, true, std::nullopt, std::nullopt, [] {}, ticks);
        EXPECT_EQ(view.title(), row.title) << row.current;
    }
}

// The source is studio and the target, which is also the current host, is desk. A waiting push or
// share names the target, and a waiting pull or request names the source. A take reads "Continuing
// Handoff" even while it waits. The cancel button needs both a waiting session and a job id, so a
// waiting share without an id has none, while a waiting take with id 7 has one.
TEST_F(Rows, TheOngoingRowsStatusAndCancelButton)
{
    struct Row {
        HandoffType type;
        bool waiting;
        std::optional<uint32_t> jobId;
        QString status;
        bool cancel;
    } rows[] = {
        {HandoffType::push, true, 7u, QString::fromUtf8("Awaiting response from \u201Cdesk\u201D"), true},
        {HandoffType::share, true, std::nullopt, QString::fromUtf8("Awaiting response from \u201Cdesk\u201D"), false},
        {HandoffType::pull, true, 7u, QString::fromUtf8("Awaiting response from \u201Cstudio\u201D"), true},
        {HandoffType::request, true, std::nullopt, QString::fromUtf8("Awaiting response from \u201Cstudio\u201D"), false},
        {HandoffType::take, true, 7u, "Continuing Handoff", true},
        {HandoffType::take, false, 7u, "Continuing Handoff", false},
        {HandoffType::pull, false, 7u, "Continuing Handoff", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.type)) + (row.waiting ? " waiting" : ""));
        int cancels = 0;
        OngoingHandoffSessionView view(meta(row.type, "H2", "H1", "H1", "N1", "studio", "desk"), std::nullopt,
                                       row.waiting, row.jobId, std::nullopt, [&] { ++cancels; }, ticks);
        EXPECT_EQ(view.statusText(), row.status);
        EXPECT_EQ(view.cancelShown(), row.cancel);
        if (row.cancel) {
            view.cancelButton()->click();
            EXPECT_EQ(cancels, 1);
        }
    }
    // Accepted later: the button goes.
    OngoingHandoffSessionView view(meta(HandoffType::pull, "H2", "H1", "H1"), 0.25, true, 7u, std::nullopt, [] {}, ticks);
    // A known progress of 0.25 gives a bar with a value. The setData below passes no progress, and
    // the bar must go back to the indeterminate state instead of keeping the old value.
    EXPECT_FALSE(view.progressIndicator()->isIndeterminate());
    view.setData(meta(HandoffType::pull, "H2", "H1", "H1"), std::nullopt, false, 7u, std::nullopt, [] {});
    EXPECT_FALSE(view.cancelShown());
    EXPECT_EQ(view.statusText(), "Continuing Handoff");
    EXPECT_TRUE(view.progressIndicator()->isIndeterminate());
}

// The time-out given at construction is just the value to compare with; the count starts when
// setData brings a different one. A row built with 30 seconds and given 30 seconds again therefore
// never counts, while one built with none and then given 30 seconds does.
TEST_F(Rows, TheOngoingRowCountsOnlyAfterAChangeOfItsTimeOut)
{
    const HandoffSessionMetadata pull = meta(HandoffType::pull, "H2", "H1", "H1");
    const QString waiting = QString::fromUtf8("Awaiting response from \u201Cstudio\u201D");
    // Shown with a time-out that never changes: no count.
    OngoingHandoffSessionView still(pull, std::nullopt, true, 7u, 30'000'000'000u, [] {}, ticks);
    still.setData(pull, std::nullopt, true, 7u, 30'000'000'000u, [] {});
    EXPECT_EQ(still.timeoutInSeconds(), 0u);
    EXPECT_EQ(ticks->scheduled, 0);
    EXPECT_EQ(still.statusText(), waiting);

    auto view = std::make_unique<OngoingHandoffSessionView>(pull, std::nullopt, true, 7u, std::nullopt, [] {}, ticks);
    view->setData(pull, std::nullopt, true, 7u, 30'000'000'000u, [] {});
    EXPECT_EQ(view->statusText(), waiting + " - 30 seconds to timeout");
    for (int left = 29; left >= 1; --left) {
        ticks->tick();
        ASSERT_EQ(view->statusText(), waiting + QStringLiteral(" - %1 seconds to timeout").arg(left));
    }
    ticks->tick();
    EXPECT_EQ(view->statusText(), waiting);
    // As in the request row, the count is at zero one tick before the timer ends.
    ticks->tick();
    EXPECT_FALSE(view->isCounting());

    // Two changes: one timer, so the count falls once a tick.
    view->setData(pull, std::nullopt, true, 7u, 20'000'000'000u, [] {});
    view->setData(pull, std::nullopt, true, 7u, 10'000'000'000u, [] {});
    EXPECT_EQ(ticks->running(), 1);
    ticks->tick();
    // The count starts again from the newer 10 seconds, not from what was left of 20, so one tick
    // gives 9. A leftover timer from the first change would have made it 8.
    EXPECT_EQ(view->timeoutInSeconds(), 9u);
    // Under a second: no suffix; the cancel's cleared time-out ends the count.
    view->setData(pull, std::nullopt, true, 7u, 999'999'999u, [] {});
    EXPECT_EQ(view->statusText(), waiting);
    view->setData(pull, std::nullopt, true, 7u, 30'000'000'000u, [] {});
    view->setData(pull, std::nullopt, true, 7u, std::nullopt, [] {});
    EXPECT_EQ(view->statusText(), waiting);
    // A push counts unseen.
    const HandoffSessionMetadata push = meta(HandoffType::push, "H1", "H2", "H1");
    // The time-out was cleared just before, so 30 seconds is a change again and starts a new
    // count. Without that step the row would see the same value twice.
    view->setData(push, std::nullopt, true, 7u, 30'000'000'000u, [] {});
    ticks->tick(3);
    EXPECT_EQ(view->timeoutInSeconds(), 27u);
    // meta() names both hosts studio by default, so the target of this push reads like the source
    // of the pull above.
    EXPECT_EQ(view->statusText(), QString::fromUtf8("Awaiting response from \u201Cstudio\u201D"));
    // Removed while counting: the timer stops.
    view.reset();
    EXPECT_EQ(ticks->running(), 0);
}

// The picture's colour where the badge stands.
QColor badgeColour(HandoffSessionView& row)
{
    const QImage image = row.picture()->grab().toImage();
    const QRect badge = HandoffSessionPicture::badgeRect();
    // The grabbed image is in device pixels while badgeRect() is in widget coordinates, so the
    // point has to be scaled on a high-density screen.
    const double ratio = image.devicePixelRatio();
    // The point lies in the middle of the badge's width, 3 units above its lower edge.
    return image.pixelColor(int((badge.center().x()) * ratio), int((badge.bottom() - 3) * ratio));
}

// hasBadge() tells what the picture holds and the sampled pixel tells what it paints. Both are
// checked for each of the four statuses, so a badge that is set but not drawn fails as well.
TEST_F(Rows, FailedAndRetrySessionsCarryTheCautionBadge)
{
    const HandoffSessionMetadata m = meta(HandoffType::unshare, "H2", "H1", "H1");
    struct Row {
        HandoffSession::Status status;
        bool badge;
    } rows[] = {
        {HandoffSession::Ongoing{true, std::nullopt, std::nullopt}, false},
        {HandoffSession::Requested{[](HandoffRequestResponse) {}}, false},
        {HandoffSession::Failed{"it broke"}, true},
        {HandoffSession::Retry{[](HandoffRequestResponse) {}}, true},
    };
    for (const Row& row : rows) {
        // The index of the status in its variant names the case in a failure message.
        SCOPED_TRACE(row.status.index());
        HandoffSessionView view(HandoffSession{m, row.status, std::nullopt, std::nullopt}, [] {}, [] {}, ticks);
        EXPECT_EQ(view.picture()->hasBadge(), row.badge);
        const QColor c = badgeColour(view);
        // The caution drawing is yellow at its foot; the icon's own corner is not.
        const bool yellow = c.red() > 200 && c.green() > 150 && c.blue() < 120;
        EXPECT_EQ(yellow, row.badge) << c.name().toStdString();
    }
}

// Both bodies take their session away through the clear callback. The failed body does nothing
// more, while the retry body calls clear first and then passes on the answer, whichever button is
// pressed.
TEST_F(Rows, FailedAndRetryRowsClearThenAnswer)
{
    std::vector<std::string> calls;
    // An empty error text is allowed: the message stays empty and the clear button still works.
    FailedHandoffView failed("", [&] { calls.push_back("clear"); });
    EXPECT_EQ(failed.message(), "");
    failed.clearButton()->click();
    EXPECT_EQ(calls, std::vector<std::string>{"clear"});

    struct Press {
        // Force Eject answers allowed and Cancel answers denied. Each press gets a new view and an
        // emptied call list.
        bool force;
        HandoffRequestResponse answer;
    } presses[] = {{true, HandoffRequestResponse::allowed}, {false, HandoffRequestResponse::denied}};
    for (const Press& p : presses) {
        calls.clear();
        RetryHandoffView retry(
            meta(HandoffType::unshare, "H2", "H1", "H1"),
            [&](HandoffRequestResponse r) { calls.push_back(r == p.answer ? "answer" : "wrong answer"); },
            [&] { calls.push_back("clear"); });
        EXPECT_EQ(retry.message(), QString::fromUtf8("To stop sharing container \u201CProjects\u201D with \u201Cstudio\u201D "
                                                     "the container will be force-ejected."));
        EXPECT_EQ(retry.forceEjectButton()->text(), "Force Eject");
        EXPECT_EQ(retry.cancelButton()->text(), "Cancel");
        (p.force ? retry.forceEjectButton() : retry.cancelButton())->click();
        EXPECT_EQ(calls, (std::vector<std::string>{"clear", "answer"}));
    }
    // With an empty host name the sentence keeps its quotation marks with nothing between them.
    RetryHandoffView nameless(meta(HandoffType::unshare, "H2", "H1", "H1", "N1", ""), [](HandoffRequestResponse) {},
                              [] {});
    EXPECT_EQ(nameless.message(), QString::fromUtf8("To stop sharing container \u201CProjects\u201D with \u201C\u201D the "
                                                    "container will be force-ejected."));
}

// The body widget is chosen by the kind of status, not by its contents. Another Requested status
// with a new callback and a new job id keeps the widget and its count, and a status of another
// kind replaces it.
TEST_F(Rows, ANewStatusSwapsTheBodyAndTheSameStatusKeepsIt)
{
    const HandoffSessionMetadata m = meta(HandoffType::pull, "H1", "H2", "H1");
    HandoffSessionView view(HandoffSession{m, HandoffSession::Requested{[](HandoffRequestResponse) {}}, std::nullopt,
                                           30'000'000'000u},
                            [] {}, [] {}, ticks);
    ASSERT_TRUE(view.request());
    HandoffRequestView* request = view.request();
    ticks->tick(2);
    view.setSession(HandoffSession{m, HandoffSession::Requested{[](HandoffRequestResponse) {}}, 4u, 30'000'000'000u},
                    [] {}, [] {});
    EXPECT_EQ(view.request(), request);
    // 30 seconds less the 2 ticks before the update; a rebuilt body would read 30 again.
    EXPECT_EQ(request->timeoutInSeconds(), 28u);
    // Accepted: the ongoing body, and the request's count stops.
    view.setSession(HandoffSession{m, HandoffSession::Ongoing{false, std::nullopt, true}, 4u, std::nullopt}, [] {}, [] {});
    ASSERT_TRUE(view.ongoing());
    // The timer has stopped before settle() runs, so ending the count does not wait for the old
    // body's deferred deletion.
    EXPECT_EQ(ticks->running(), 0);
    EXPECT_EQ(view.ongoing()->statusText(), "Continuing Handoff");
    view.setSession(HandoffSession{m, HandoffSession::Failed{"gone"}, std::nullopt, std::nullopt}, [] {}, [] {});
    ASSERT_TRUE(view.failed());
    EXPECT_EQ(view.failed()->message(), "gone");
    EXPECT_TRUE(view.picture()->hasBadge());
    settle();
}

}  // namespace
}  // namespace handoff_test
