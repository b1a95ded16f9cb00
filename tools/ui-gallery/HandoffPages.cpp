/*
 * Builds a gallery page that shows handoff session rows in a two-column grid, from open requests
 * through ongoing transfers to failed and retry states. Each row starts as a session value written
 * out by hand, which row() turns into a HandoffSessionView of fixed size and captioned() puts
 * above its label. The callbacks are empty, so pressing a button in a row does nothing here.
 */
#include "HandoffPages.h"

#include "GalleryPages.h"

#include "handoff/HandoffSession.h"
#include "ui/handoff/HandoffSessionView.h"

#include <QtWidgets/QGridLayout>

namespace quiven::gallery {

namespace {

// Only the first two host strings swap with thisHostGives. The last argument stays "H1" in both
// cases, so true gives H1, H2 and false gives H2, H1 against the same final "H1".
HandoffSessionMetadata metadata(HandoffType type, const char* container, bool thisHostGives)
{
    HandoffConfig config{type, thisHostGives ? "H1" : "H2", thisHostGives ? "H2" : "H1", "F1", "N1", "H1"};
    return HandoffSessionMetadata{container, "studio", "studio", config};
}

// The session is taken by value, so putting laterTimeout into it changes this row's copy only.
QWidget* row(HandoffSession session, std::optional<uint64_t> laterTimeout = std::nullopt)
{
    auto* view = new HandoffSessionView(session, [] {}, [] {});
    if (laterTimeout) {
        // The count starts at a change of the time-out after the row is shown.
        session.timeout = laterTimeout;
        view->setSession(session, [] {}, [] {});
    }
    view->setFixedWidth(480);
    view->setAutoFillBackground(true);
    // Outside the list nothing asks for the height its wrapped texts need at this width.
    view->ensurePolished();
    view->setFixedHeight(view->heightForWidth(480));
    return view;
}

}  // namespace

std::unique_ptr<QWidget> handoffPage()
{
    using S = HandoffSession;
    auto answer = [](HandoffRequestResponse) {};
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(16);
    // Time-outs are in nanoseconds: 30'000'000'000 is the 30 seconds of the first caption.
    const std::pair<QWidget*, const char*> rows[] = {
        {row(S{metadata(HandoffType::request, "Projects", true), S::Requested{answer}, std::nullopt, 30'000'000'000u}),
         "HandoffRequestView: a request, 30 seconds left"},
        {row(S{metadata(HandoffType::pull, "Projects", true), S::Requested{answer}, std::nullopt, std::nullopt}),
         "HandoffRequestView: a pull without a limit"},
        {row(S{metadata(HandoffType::push, "Archive", false), S::Requested{answer}, std::nullopt, 20'000'000'000u}),
         "HandoffRequestView: a push (no count shown)"},
        {row(S{metadata(HandoffType::pull, "Scratch", false), S::Ongoing{true, std::nullopt, std::nullopt}, 7u, std::nullopt},
             90'000'000'000u),
         "OngoingHandoffSessionView: this host's pull, waiting and counting"},
        {row(S{metadata(HandoffType::push, "Projects", true), S::Ongoing{false, 0.4, std::nullopt}, 7u, std::nullopt}),
         "OngoingHandoffSessionView: accepted, 40 % done"},
        {row(S{metadata(HandoffType::take, "Archive", false), S::Ongoing{true, std::nullopt, std::nullopt}, std::nullopt,
               std::nullopt}),
         "OngoingHandoffSessionView: a take"},
        {row(S{metadata(HandoffType::pull, "Projects", true),
               S::Failed{"Failed to transfer container \u201CProjects\u201C to \u201Cstudio\u201C: handoff request timed out"},
               std::nullopt, std::nullopt}),
         "FailedHandoffView, with the caution badge"},
        {row(S{metadata(HandoffType::unshare, "Projects", false), S::Retry{answer}, std::nullopt, std::nullopt}),
         "RetryHandoffView, with the caution badge"},
    };
    int i = 0;
    for (const auto& [view, text] : rows) {
        // Fills the grid left to right, then down. The fifth entry has i = 4 and lands in row 2,
        // column 0.
        grid->addWidget(captioned(view, QString::fromUtf8(text)), i / 2, i % 2, Qt::AlignTop);
        ++i;
    }
    return pageWidget(QStringLiteral("Handoff: session rows"), grid);
}

}  // namespace quiven::gallery
