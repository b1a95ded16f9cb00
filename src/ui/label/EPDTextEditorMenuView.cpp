/*
 * Keeps a text field and a checkbox in step with a shared model and turns changes of the text into
 * delayed previews. A keystroke goes from the field to the model, from there to the model's
 * observers, and so to customTextChanged(), which replaces the pending task by a new one. Return
 * skips the delay and commits what the model holds. The model may outlive the view, so its
 * observers check a liveness token first, and a pending task shares ownership of everything it
 * uses.
 */
#include "ui/label/EPDTextEditorMenuView.h"

#include "foundation/L10n.h"
#include "ui/label/EditorStyle.h"
#include "label/service/EPDLayoutService.h"
#include "ui/kit/PlatformColor.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

using editor::semibold;

namespace {

// Cancelling does not stop the timer; it sets a flag that the timer's closure reads when it fires.
// The closure shares the flag, so releasing the task without cancel() still lets the block run.
// The timer is tied to the application object, not to a view.
class TimerTask : public DebounceTask {
public:
    TimerTask(std::chrono::milliseconds delay, std::function<void()> block) : cancelled_(std::make_shared<bool>(false))
    {
        auto cancelled = cancelled_;
        QTimer::singleShot(delay, QCoreApplication::instance(), [cancelled, block = std::move(block)] {
            if (!*cancelled)
                block();
        });
    }
    void cancel() override { *cancelled_ = true; }

private:
    std::shared_ptr<bool> cancelled_;
};

EPDTextEditorMenuView::DebounceStarter& debounceStarter()
{
    // Never deleted, so the reference stays valid until the program ends. It starts out empty,
    // which selects the Qt timer.
    static auto* starter = new EPDTextEditorMenuView::DebounceStarter;
    return *starter;
}

}  // namespace

void EPDTextEditorMenuViewModel::setCustomText(const QString& text)
{
    customText_ = text;
    // The walk goes over a copy, so an observer may register another one meanwhile; the new one
    // hears of the next change. Each call passes the member itself, so if an observer sets the
    // text again, those after it receive the newer text.
    const auto observers = textObservers_;
    for (const auto& observer : observers)
        observer(customText_);
}

void EPDTextEditorMenuViewModel::setIsChangeAllEnabled(bool enabled)
{
    isChangeAllEnabled_ = enabled;
    const auto observers = flagObservers_;
    for (const auto& observer : observers)
        observer(isChangeAllEnabled_);
}

EPDTextEditorMenuView::EPDTextEditorMenuView(std::shared_ptr<ViewModel> viewModel, std::optional<QString> textValue,
                                             PreviewChange didPreviewChange, Select didSelect, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel ? std::move(viewModel) : std::make_shared<ViewModel>()),
      textValue_(std::move(textValue)),
      didPreviewChange_(std::make_shared<PreviewChange>(std::move(didPreviewChange))),
      didSelect_(std::move(didSelect)),
      title_(new QLabel(title(textValue_))),
      field_(new QLineEdit),
      changeAll_(new QCheckBox)
{
    setObjectName(QStringLiteral("textEditorMenu"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);
    auto* inner = new QVBoxLayout;
    inner->setSpacing(4);
    outer->addLayout(inner);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    title_->setFont(semibold(12));
    QPalette primary = title_->palette();
    primary.setColor(QPalette::WindowText, kit::textColor());
    title_->setPalette(primary);
    header->addWidget(title_, 0, Qt::AlignBaseline);
    header->addStretch(1);
    auto* group = new QHBoxLayout;
    group->setSpacing(4);
    auto* changeAllLabel = new QLabel(QString::fromStdString(L10n::text("EPD_TEXT_EDITOR_CHANGE_ALL", "Change All", "")));
    changeAllLabel->setFont(semibold(11));
    QPalette secondary = changeAllLabel->palette();
    secondary.setColor(QPalette::WindowText, kit::secondaryLabelColor());
    changeAllLabel->setPalette(secondary);
    changeAll_->setFont(semibold(11));
    // Checkbox and field take the model's values before anything is connected, so opening the
    // editor starts no preview.
    changeAll_->setChecked(viewModel_->isChangeAllEnabled());
    changeAll_->setAccessibleName(changeAllLabel->text());
    group->addWidget(changeAllLabel, 0, Qt::AlignVCenter);
    group->addWidget(changeAll_, 0, Qt::AlignVCenter);
    header->addLayout(group);
    inner->addLayout(header);

    field_->setPlaceholderText(QString::fromStdString(L10n::text("EPD_TEXT_EDITOR_CUSTOM_TEXT_PLACEHOLDER", "Custom text", "")));
    field_->setText(viewModel_->customText());
    inner->addWidget(field_);

    // Field and checkbox are bound to the model both ways; the model's change of the text is
    // what starts a preview, whoever made it.
    std::weak_ptr<bool> alive = alive_;
    viewModel_->onCustomTextChange([this, alive](const QString& value) {
        if (alive.expired())
            return;
        // The comparisons on both sides end the round trip: a text set by the model comes back
        // through textChanged, equals the model's and goes no further. While the user types, the
        // field already matches, so setText() is not called and the cursor stays where it is.
        if (field_->text() != value)
            field_->setText(value);
        customTextChanged(value);
    });
    // A change of the flag starts no preview by itself; a pending one reads the flag when it runs.
    viewModel_->onChangeAllChange([this, alive](bool enabled) {
        if (!alive.expired() && changeAll_->isChecked() != enabled)
            changeAll_->setChecked(enabled);
    });
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& value) {
        if (value != viewModel_->customText())
            viewModel_->setCustomText(value);
    });
    connect(changeAll_, &QCheckBox::toggled, this, [this](bool checked) {
        if (checked != viewModel_->isChangeAllEnabled())
            viewModel_->setIsChangeAllEnabled(checked);
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });

    // The editor opens for typing: the field comes first and holds the focus, the checkbox after.
    setTabOrder(field_, changeAll_);
    setFocusProxy(field_);
    field_->setFocus(Qt::PopupFocusReason);
}

// Expires the token before the members and child widgets go. A pending preview is deliberately not
// cancelled here.
EPDTextEditorMenuView::~EPDTextEditorMenuView() { alive_.reset(); }

QString EPDTextEditorMenuView::title(const std::optional<QString>& textValue)
{
    // A kind named "Time" gives "Edit Time"; without a kind the placeholder is just removed.
    return QString::fromStdString(L10n::text("EPD_TEXT_EDITOR_TITLE_FORMAT", "Edit %@", "")).replace(QStringLiteral("%@"), textValue.value_or(QString()));
}

std::string EPDTextEditorMenuView::folded(const QString& text)
{
    return EPDLayoutService::foldText(text.toStdString());
}

// Applies to all editors from their next text change on; tasks already started are not affected.
void EPDTextEditorMenuView::setDebounceStarter(DebounceStarter starter) { debounceStarter() = std::move(starter); }

void EPDTextEditorMenuView::customTextChanged(const QString& text)
{
    // Cancelling the previous task makes the pause count from the last change: with changes at 0,
    // 200 and 400 ms, one preview runs at about 700 ms. The text is fixed when the task starts,
    // but the flag is read when it runs.
    if (debounceTask_)
        debounceTask_->cancel();
    // The task holds what it needs itself: it is not cancelled when the view goes.
    auto block = [text, viewModel = viewModel_, didPreviewChange = didPreviewChange_] {
        if (*didPreviewChange)
            (*didPreviewChange)(folded(text), viewModel->isChangeAllEnabled());
    };
    const auto& starter = debounceStarter();
    debounceTask_ = starter ? starter(debounceDelay, std::move(block))
                            : std::make_shared<TimerTask>(debounceDelay, std::move(block));
}

void EPDTextEditorMenuView::submit()
{
    // The pending preview is left alone, so it can arrive after the commit: with Return 100 ms
    // after the last key, didSelect_ is called at once and the preview follows some 200 ms later.
    if (didSelect_)
        didSelect_(folded(viewModel_->customText()), viewModel_->isChangeAllEnabled());
}

}  // namespace quiven
