/*
 * Puts a question with two buttons and turns the click into one answer: force-eject sends allowed,
 * cancel sends denied. setData replaces the message and both callbacks in place, and a click goes
 * through answer, which reads the callbacks current at that moment.
 */
#include "ui/handoff/RetryHandoffView.h"

#include "foundation/L10n.h"
#include "ui/handoff/HandoffRowParts.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

using namespace handoff_ui;

RetryHandoffView::RetryHandoffView(HandoffSessionMetadata metadata, HandoffSession::Answer completion,
                                   std::function<void()> onClear, QWidget* parent)
    : QWidget(parent),
      message_(wrappingLabel(false)),
      forceEject_(answerButton(QString::fromStdString(L10n::text("HANDOFF_RETRY", "Force Eject", "")))),
      cancel_(answerButton(QString::fromStdString(L10n::text("HANDOFF_CANCEL", "Cancel", ""))))
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(message_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(forceEject_);
    buttons->addWidget(cancel_);
    column->addLayout(buttons);
    outer->addLayout(column, 1);
    // Connected once for the life of the row: the lambdas reach the callbacks through answer, so
    // setData can replace them without connecting again.
    connect(forceEject_, &QPushButton::clicked, this, [this] { answer(HandoffRequestResponse::allowed); });
    connect(cancel_, &QPushButton::clicked, this, [this] { answer(HandoffRequestResponse::denied); });
    setData(std::move(metadata), std::move(completion), std::move(onClear));
}

// Both callbacks may be empty. The message is formatted here and kept only in the label, which
// message() reads back.
void RetryHandoffView::setData(HandoffSessionMetadata metadata, HandoffSession::Answer completion,
                               std::function<void()> onClear)
{
    metadata_ = std::move(metadata);
    completion_ = std::move(completion);
    onClear_ = std::move(onClear);
    message_->setText(format(L10n::text("ALERT_HANDOFF_UNSHARE_SUBTITLE",
                                        "To stop sharing container \u201C%@\u201D with \u201C%@\u201D the container "
                                        "will be force-ejected.",
                                        ""),
                             {metadata_.containerName, metadata_.srcHostname}));
}

void RetryHandoffView::answer(HandoffRequestResponse response)
{
    // Copies first: clearing the row may replace or drop this row's data.
    auto clear = onClear_;
    // If clearing makes setData install another session's callbacks, the answer still goes to the
    // session that was shown at the click.
    auto completion = completion_;
    if (clear)
        clear();
    // After clear() only the local copy is used, not the members. An empty clear does not hold
    // back the answer.
    if (completion)
        completion(response);
}

QString RetryHandoffView::message() const { return message_->text(); }

}  // namespace quiven
