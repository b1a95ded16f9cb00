/*
 * Draws the confirmation for a destructive action and keeps it in step with its view model. The
 * constructor builds the widgets, subscribes to the model's publishers and refreshes once; from
 * then on input goes from a widget to the model, and a published change comes back through
 * refresh(), which reads the model afresh. Comparisons before setting keep a write and its echo
 * from chasing each other. The password group exists only for some device erases, so code that
 * touches its widgets first tests passwordGroupPresent_. The first showing of that group also
 * starts the recovery code's retrieval.
 */
#include "ui/dialogs/views/DestructiveActionView.h"

#include "foundation/L10n.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/dialogs/DestructiveActionViewModel.h"
#include "ui/dialogs/views/DialogWidgets.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/NoAutofillSecureTextField.h"
#include "ui/kit/SpinningProgressIndicator.h"

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

using dialogs::viewButton;
using dialogs::viewFont;
using dialogs::viewLabel;

namespace {

// The standard gap and margin of the dialog's stacks.
constexpr int kViewSpacing = 8;
constexpr int kViewMargin = 16;

}  // namespace

DestructiveActionView::DestructiveActionView(std::shared_ptr<DestructiveActionViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel))
{
    setObjectName("destructiveActionView");
    // The widgets have to exist before the subscriptions are made: refresh() dereferences them,
    // and a handler run while subscribing would already need them.
    build();
    // The published value is ignored, whatever its type: refresh() takes the whole state from the
    // model, so one handler serves every subscription below.
    auto changed = [this](const auto&) { refresh(); };
    const auto& m = *viewModel_;
    subscriptions_.push_back(m.isConfirmedPublisher().sink(changed));
    subscriptions_.push_back(m.actionStartedPublisher().sink(changed));
    subscriptions_.push_back(m.devicePasswordPublisher().sink(changed));
    subscriptions_.push_back(m.isRetrievingRecoveryCodePublisher().sink(changed));
    subscriptions_.push_back(m.recoveryCodeRetrievalErrorMessagePublisher().sink(changed));
    // Draws the starting state without relying on a publisher to deliver a value on subscription.
    refresh();
}

// Members are destroyed before the QWidget base deletes the child widgets, so the subscriptions
// are dropped while the widgets that refresh() uses still exist.
DestructiveActionView::~DestructiveActionView() = default;

int DestructiveActionView::columnWidth() const
{
    return viewModel_->actionType().kind() == DestructiveActionType::Case::eraseDevice ? 300 : 330;
}

// Runs once, from the constructor. What depends on the action type and on needDevicePwd() is laid
// out here and not revisited; refresh() later changes only visibility, enabling, values and the
// error text.
void DestructiveActionView::build()
{
    const DestructiveActionType& type = viewModel_->actionType();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(kViewMargin, kViewMargin, kViewMargin, kViewMargin);
    // The view takes exactly its layout's size hint and follows it, so it grows when the error
    // text appears. With the fixed column an erase is 16 + 300 + 16 = 332 wide, another action
    // 362.
    root->setSizeConstraint(QLayout::SetFixedSize);

    column_ = new QWidget(this);
    column_->setObjectName("column");
    column_->setFixedWidth(columnWidth());
    root->addWidget(column_);
    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kViewSpacing);

    auto* icon = new kit::ImageView(column_);
    icon->setObjectName("icon");
    icon->setImage(kit::Image::named("qv_destroyicon"));
    icon->setFixedSize(64, 64);
    stack->addWidget(icon, 0, Qt::AlignHCenter);

    auto* title = viewLabel(QString::fromStdString(type.viewTitle()), 13, true, Qt::AlignHCenter, column_);
    title->setObjectName("title");
    // These margins lie inside the label and narrow its text: in a 300-wide column the title has
    // 300 - 16 - 16 = 268 to wrap in.
    title->setContentsMargins(kViewMargin, kViewMargin, kViewMargin, kViewMargin);
    stack->addWidget(title);
    auto* subtitle = viewLabel(QString::fromStdString(type.viewSubtitle()), 13, false, Qt::AlignHCenter, column_);
    subtitle->setObjectName("subtitle");
    subtitle->setContentsMargins(0, 0, 0, kViewMargin);
    stack->addWidget(subtitle);

    auto* controls = new QVBoxLayout;
    controls->setSpacing(kViewSpacing);
    stack->addLayout(controls);

    // Decided once and kept, because without the group its widget pointers stay null; refresh()
    // and showEvent() rely on this flag instead of asking the model again.
    passwordGroupPresent_ = type.kind() == DestructiveActionType::Case::eraseDevice && viewModel_->needDevicePwd();
    if (passwordGroupPresent_) {
        passwordGroup_ = new QWidget(column_);
        passwordGroup_->setObjectName("passwordGroup");
        auto* group = new QVBoxLayout(passwordGroup_);
        group->setContentsMargins(0, 0, 0, 0);
        group->setSpacing(kViewSpacing);
        auto* promptRow = new QHBoxLayout;
        promptRow->setSpacing(4);
        prompt_ = new QLabel(QString::fromStdString(viewModel_->isDeviceManaged()
                                    ? L10n::text("ERASE_DEVICE_RECOVERY_CODE_PROMPT", "Enter the Device Recovery Code", "")
                                    : L10n::text("ERASE_DEVICE_PASSWORD_PROMPT", "Enter the Device Password:", "")),
                             passwordGroup_);
        prompt_->setObjectName("prompt");
        prompt_->setFont(viewFont(11, false));
        retrievalSpinner_ = new kit::SpinningProgressIndicator(passwordGroup_);
        retrievalSpinner_->setObjectName("retrievalSpinner");
        retrievalSpinner_->setFixedSize(16, 16);
        promptRow->addWidget(prompt_);
        promptRow->addWidget(retrievalSpinner_);
        promptRow->addStretch(1);
        group->addLayout(promptRow);
        passwordField_ = new NoAutofillSecureTextField(passwordGroup_);
        passwordField_->setObjectName("devicePassword");
        passwordField_->setPlaceholderText(QString::fromStdString(L10n::text("ERASE_DEVICE_PLACEHOLDER", "Required", "")));
        group->addWidget(passwordField_);
        retrievalError_ = viewLabel({}, 11, false, Qt::AlignLeft, passwordGroup_);
        retrievalError_->setObjectName("retrievalError");
        retrievalError_->setForegroundRole(QPalette::PlaceholderText);
        group->addWidget(retrievalError_);
        controls->addWidget(passwordGroup_);
        // textEdited fires for the user's typing but not for setText(), so a value that refresh()
        // puts into the field is not written back to the model.
        QObject::connect(passwordField_, &QLineEdit::textEdited, this,
                         [this](const QString& text) { viewModel_->setDevicePassword(text.toStdString()); });
    }

    auto* confirmRow = new QHBoxLayout;
    confirmRow->setSpacing(6);
    confirm_ = new QCheckBox(column_);
    confirm_->setObjectName("confirm");
    // The box has no text of its own, so accessibility needs the name set explicitly.
    confirm_->setAccessibleName("confirm");
    // The label is a label of its own so that it wraps; clicking it toggles the box as the
    // box's own text would.
    confirmLabel_ = viewLabel(QString::fromStdString(type.confirmText()), 13, false, Qt::AlignLeft | Qt::AlignVCenter, column_);
    confirmLabel_->setObjectName("confirmLabel");
    confirmLabel_->installEventFilter(this);
    confirmRow->addWidget(confirm_, 0, Qt::AlignTop);
    confirmRow->addWidget(confirmLabel_, 1);
    controls->addLayout(confirmRow);
    // toggled also fires when refresh() calls setChecked(). The comparison stops that echo: if the
    // model turned true and refresh() ticks the box, on already equals isConfirmed() and nothing
    // is written.
    QObject::connect(confirm_, &QCheckBox::toggled, this, [this](bool on) {
        if (viewModel_->isConfirmed() != on)
            viewModel_->setIsConfirmed(on);
    });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->setContentsMargins(0, kViewMargin, 0, 0);
    moreInfo_ = viewButton(QString::fromStdString(L10n::text("BUTTON_MORE_INFO", "More Info", "")), "moreInfo", column_);
    actionSpinner_ = new kit::SpinningProgressIndicator(column_);
    actionSpinner_->setObjectName("actionSpinner");
    actionSpinner_->setFixedSize(16, 16);
    action_ = viewButton(QString::fromStdString(type.buttonTitle()), "delete", column_);
    action_->setAccessibleName("delete");
    cancel_ = viewButton(QString::fromStdString(L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "")), "cancel", column_);
    // Return therefore cancels instead of starting the action. viewButton has turned autoDefault
    // off, so focus on another button does not take the default away.
    cancel_->setDefault(true);
    buttons->addWidget(moreInfo_);
    buttons->addStretch(1);
    buttons->addWidget(actionSpinner_);
    buttons->addWidget(action_);
    buttons->addWidget(cancel_);
    controls->addLayout(buttons);
    QObject::connect(moreInfo_, &QPushButton::clicked, this, [this] { viewModel_->openMoreInfo(); });
    QObject::connect(action_, &QPushButton::clicked, this, [this] { viewModel_->performAction(); });
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { viewModel_->cancel(); });
}

// Brings the widgets in line with the model. Running it again on an unchanged model leaves the
// same picture, so it can follow any published change.
void DestructiveActionView::refresh()
{
    const DestructiveActionViewModel& m = *viewModel_;
    const bool started = m.actionStarted();
    const bool retrieving = m.isRetrievingRecoveryCode();
    if (passwordGroupPresent_) {
        retrievalSpinner_->setVisible(retrieving);
        if (retrieving)
            retrievalSpinner_->startAnimation();
        else
            retrievalSpinner_->stopAnimation();
        const QString password = QString::fromStdString(m.devicePassword());
        // setText() moves the cursor to the end, so rewriting an equal text would disturb someone
        // typing in the middle of the password.
        if (passwordField_->text() != password)
            passwordField_->setText(password);
        // Locked during the retrieval as well as after the start, so typing cannot compete with a
        // code that is being fetched.
        passwordField_->setEnabled(!started && !retrieving);
        const std::optional<std::string> error = m.recoveryCodeRetrievalErrorMessage();
        // A hidden label takes no room in the layout, so the view shrinks again once the error is
        // gone.
        retrievalError_->setVisible(error.has_value());
        retrievalError_->setText(error ? QString::fromStdString(*error) : QString());
    }
    if (confirm_->isChecked() != m.isConfirmed())
        confirm_->setChecked(m.isConfirmed());
    confirm_->setEnabled(!started);
    confirmLabel_->setEnabled(!started);
    actionSpinner_->setVisible(started);
    if (started)
        actionSpinner_->startAnimation();
    else
        actionSpinner_->stopAnimation();
    // All three conditions count: a box ticked during the retrieval leaves the button disabled,
    // and the refresh after isRetrievingRecoveryCode turns false enables it.
    action_->setEnabled(m.isConfirmed() && !started && !retrieving);
    // After the start the box, the field, the action and Cancel are all disabled; More Info alone
    // stays usable.
    cancel_->setEnabled(!started);
}

// Qt sends a show event each time the widget is shown anew, so retrievalStarted_ limits the
// retrieval to the first. The flag is set before the call, so a show event arriving during it
// starts nothing.
void DestructiveActionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!passwordGroupPresent_ || retrievalStarted_)
        return;
    // The field has appeared: fetch a managed device's recovery code, once. The work holds the
    // model until it ends.
    retrievalStarted_ = true;
    (void)viewModel_->loadRecoveryCodeIfAvailable();
}

// Sees the label's events before the label does. The test for an enabled box is needed because
// toggle() works on a disabled one too, and a click after the start would still change the
// confirmation.
bool DestructiveActionView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == confirmLabel_ && event->type() == QEvent::MouseButtonRelease && confirm_->isEnabled() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // toggle() emits toggled, so a click on the text reaches the model the same way as one on
        // the box.
        confirm_->toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quiven
