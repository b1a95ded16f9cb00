/*
 * Shows one or more faults as pages of a single sheet. show builds the window from its registered
 * scene and gives the controller a FaultViewModel, which holds the pages and supplies the texts,
 * link and action. The paging buttons move the model and then call updateUI, which rewrites all
 * the views, so no page state is kept in the widgets. OK and the action button end the sheet,
 * while the more-info button leaves it open. The model has to be set before the view appears,
 * since setVm does not redraw.
 */
#include "ui/faults/FaultViewController.h"

#include "foundation/L10n.h"
#include "platform/workspace/Workspace.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace quiven {

namespace {

// Device texts (a unit's name, a message filled with the fault's values) are shown as they
// are, never as markup.
QLabel* plainLabel(QWidget* parent, bool wrap = false)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

// A missing text becomes an empty string, so a page without a time or priority clears what the
// page before it had written.
QString q(const std::optional<std::string>& text) { return text ? QString::fromStdString(*text) : QString(); }

// Hiding alone would still let a call to click() through; a disabled button ignores that too. The
// callers here pass the same value for both flags.
void setShown(QWidget* widget, bool shown, bool enabled)
{
    widget->setHidden(!shown);
    widget->setEnabled(enabled);
}

}  // namespace

FaultViewController::FaultViewController(QWidget* parent) : ViewController(parent)
{
    faultDetectedTitle_ = plainLabel(this, true);
    QFont bold = faultDetectedTitle_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    faultDetectedTitle_->setFont(bold);
    faultTime_ = plainLabel(this);
    faultPriority_ = plainLabel(this);
    faultInfo_ = plainLabel(this, true);
    // Also the smallest width at which updateUI measures the wording.
    faultInfo_->setMinimumWidth(380);
    faultInfo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    nbrFaults_ = plainLabel(this);
    nbrFaults_->setAlignment(Qt::AlignCenter);
    // The escapes are the single angle marks ‹ and ›, used as arrows.
    prevButton_ = new QPushButton(QStringLiteral("\u2039"), this);
    nextButton_ = new QPushButton(QStringLiteral("\u203A"), this);
    // Created without a title, because the title belongs to the page; updateUI sets it.
    secondaryButton_ = new QPushButton(this);
    moreInfoButton_ = new QPushButton(QString::fromStdString(L10n::text("FAULT_MORE_INFO_BUTTON", "More Info...", "")), this);
    okButton_ = new QPushButton(QString::fromStdString(L10n::text("ALERT_CONFIRM_OK", "OK", "OK")), this);
    okButton_->setDefault(true);

    auto* paging = new QHBoxLayout;
    paging->addStretch();
    paging->addWidget(prevButton_);
    paging->addWidget(nbrFaults_);
    paging->addWidget(nextButton_);
    paging->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(moreInfoButton_);
    buttons->addStretch();
    buttons->addWidget(secondaryButton_);
    buttons->addWidget(okButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(faultDetectedTitle_);
    layout->addWidget(faultTime_);
    layout->addWidget(faultPriority_);
    layout->addSpacing(8);
    layout->addWidget(faultInfo_, 1);
    layout->addLayout(paging);
    layout->addLayout(buttons);

    connect(okButton_, &QPushButton::clicked, this, [this] { okButtonClicked(); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { nextButtonTapped(); });
    connect(prevButton_, &QPushButton::clicked, this, [this] { previousButtonTapped(); });
    connect(secondaryButton_, &QPushButton::clicked, this, [this] { secondaryButtonTapped(); });
    connect(moreInfoButton_, &QPushButton::clicked, this, [this] { moreInfoButtonClicked(); });
}

FaultViewController::~FaultViewController() = default;

void FaultViewController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::faultController, SceneIdentifier::faultWindowController, [] {
        auto* window = new QDialog;
        window->setWindowTitle(QString::fromStdString(L10n::text("FAULT_WINDOW_TITLE", "Fault", "")));
        return new WindowController(window, new FaultViewController);
    });
}

QDialog* FaultViewController::show(std::vector<FaultViewConfig> faultViewConfigs, std::optional<std::string> deviceName)
{
    // Tested before the scene is made, so an empty list creates no window that would have to be
    // deleted again.
    if (faultViewConfigs.empty())
        return nullptr;
    WindowController* controller =
        StoryboardManager::instantiateWindowController(StoryboardName::faultController, SceneIdentifier::faultWindowController);
    if (controller == nullptr)
        return nullptr;
    QDialog* window = controller->window();
    auto* content = dynamic_cast<FaultViewController*>(controller->contentViewController());
    // The window has not been handed to a caller yet, so it has to be freed here. Deleting one of
    // the two objects is enough; deleting both would free the controller twice.
    if (window == nullptr || content == nullptr) {
        if (window != nullptr)
            delete window;  // the controller is the window's child
        else
            delete controller;
        return nullptr;
    }
    // The pages move into the model, and the arguments are not used afterwards. This comes before
    // the window is returned, so that viewWillAppear finds a model when the caller presents it.
    content->setVm(std::make_unique<FaultViewModel>(std::move(faultViewConfigs), std::move(deviceName)));
    // Nothing refers to the window once its sheet has ended.
    QObject::connect(window, &QDialog::finished, window, &QObject::deleteLater);
    // The caller still has to present the window: the deletion set up above hangs on the finished
    // signal, so a window that never finishes is not deleted by it.
    return window;
}

// Replaces and destroys the model held before, so pointers obtained from vm() are no longer valid.
// The views keep their old texts until updateUI runs.
void FaultViewController::setVm(std::unique_ptr<FaultViewModel> vm) { vm_ = std::move(vm); }

void FaultViewController::viewWillAppear() { updateUI(); }

void FaultViewController::updateUI()
{
    // The model may be null, so each use below tests it first.
    FaultViewModel* vm = vm_.get();
    faultDetectedTitle_->setText(vm ? QString::fromStdString(vm->titleText()) : QString());
    nbrFaults_->setText(vm ? QString::fromStdString(vm->nbrFaultsText()) : QString());
    faultTime_->setText(vm ? q(vm->faultTimeText()) : QString());
    faultPriority_->setText(vm ? q(vm->priorityText()) : QString());
    // The text has to be set before the height is measured, or the height would fit the previous
    // page. Before the first layout the label can be narrower than its minimum: at a width of 100
    // it is measured at 380, and once laid out at 500 it is measured at 500.
    faultInfo_->setText(vm ? QString::fromStdString(vm->infoText()) : QString());
    // The wording wraps: at least the height of all its lines at the width it gets, so that the
    // window grows to hold it rather than cutting it off after a few lines.
    faultInfo_->setMinimumHeight(faultInfo_->heightForWidth(std::max(faultInfo_->width(), faultInfo_->minimumWidth())));
    const bool hasAction = vm && vm->hasSecondaryButton();
    // True for exactly one page, which hides the counter and both arrows. With two or more pages
    // both arrows stay enabled on the first and last page too, so next and previous on the model
    // have to cope with being called there.
    const bool singlePage = vm && vm->faultViewConfigs().size() == 1;
    setShown(secondaryButton_, hasAction, hasAction);
    // Written even when the button is hidden, so the title of an earlier page does not linger.
    secondaryButton_->setText(vm ? q(vm->secondaryButtonTitle()) : QString());
    const bool hasLink = vm && vm->moreInfoURL();
    setShown(moreInfoButton_, hasLink, hasLink);
    nbrFaults_->setHidden(singlePage);
    setShown(nextButton_, !singlePage, !singlePage);
    setShown(prevButton_, !singlePage, !singlePage);
}

// window() gives the top-level widget, which is a usable sheet only if it is a dialog with a sheet
// parent. Otherwise the result is null, and OK and the action button do nothing.
QDialog* FaultViewController::attachedSheet() const
{
    auto* dialog = qobject_cast<QDialog*>(window());
    return dialog && kit::sheetParent(dialog) ? dialog : nullptr;
}

void FaultViewController::okButtonClicked()
{
    if (QDialog* sheet = attachedSheet())
        kit::endSheet(sheet, kOK);
}

void FaultViewController::nextButtonTapped()
{
    // Without a model there is nothing to turn, and updateUI then just writes empty texts.
    if (vm_)
        vm_->next();
    updateUI();
}

void FaultViewController::previousButtonTapped()
{
    if (vm_)
        vm_->previous();
    updateUI();
}

void FaultViewController::secondaryButtonTapped()
{
    QDialog* sheet = attachedSheet();
    if (!sheet)
        return;
    // The action belongs to the page and runs once the sheet is gone.
    std::function<void()> action = vm_ ? vm_->secondaryButtonAction() : std::function<void()>{};
    // The action was taken into a local variable beforehand, so running it after the sheet has
    // ended needs neither the model nor this controller. A page without an action still ends the
    // sheet.
    kit::endSheet(sheet, kPlainEnd);
    if (action)
        action();
}

void FaultViewController::moreInfoButtonClicked()
{
    if (!vm_)
        return;
    // The link is read from the model at the click, so it belongs to the page now shown; a page
    // without one opens nothing.
    if (auto url = vm_->moreInfoURL())
        platform::workspace::Workspace::shared().open(*url);
}

}  // namespace quiven
