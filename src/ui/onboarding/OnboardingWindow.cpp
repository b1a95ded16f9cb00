#include "ui/onboarding/OnboardingWindow.h"

#include "onboarding/OnboardingManager.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>
#include <utility>

namespace quiven {

namespace {

// The window of the manager: a sheet window that lists the steps of the manager's flow. Its own
// close (the Close button, the title bar's, or close()) tells the manager; a sheet its parent
// ends does not.
class ShownWindow : public OnboardingWindowHandle {
public:
    ShownWindow(std::weak_ptr<OnboardingManager> model, QDialog* dialog) : model_(std::move(model)), dialog_(dialog) {}
    ~ShownWindow() override
    {
        if (dialog_)
            dialog_->deleteLater();
    }
    // Called once the handle is shared: the dialog's end reaches the manager through it.
    void watch(const std::shared_ptr<ShownWindow>& self)
    {
        QObject::connect(dialog_, &QDialog::finished, dialog_, [weak = std::weak_ptr<ShownWindow>(self)](int) {
            auto window = weak.lock();
            if (!window || window->endingSheet_)
                return;
            if (auto model = window->model_.lock())
                model->windowClosedItself(window.get());
        });
    }
    void beginSheet(QWidget* parent) override
    {
        if (dialog_)
            kit::beginSheet(parent, dialog_, {});
    }
    QWidget* sheetParent() const override { return dialog_ ? kit::sheetParent(dialog_) : nullptr; }
    void endSheet(int returnCode) override
    {
        if (!dialog_)
            return;
        endingSheet_ = true;
        kit::endSheet(dialog_, returnCode);
    }
    void close() override
    {
        if (dialog_ && dialog_->isVisible())
            dialog_->reject();
    }
    void center() override
    {
        if (!dialog_)
            return;
        if (QScreen* screen = dialog_->screen()) {
            QRect frame = dialog_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            dialog_->move(frame.topLeft());
        }
    }
    void makeKeyAndOrderFront() override
    {
        if (!dialog_)
            return;
        dialog_->show();
        dialog_->raise();
        dialog_->activateWindow();
    }
    void scheduleResize(bool) override
    {
        QPointer<QDialog> dialog = dialog_;
        QTimer::singleShot(0, dialog, [dialog] {
            if (dialog)
                dialog->adjustSize();
        });
    }

private:
    std::weak_ptr<OnboardingManager> model_;
    QPointer<QDialog> dialog_;
    bool endingSheet_ = false;
};

QDialog* makeDialog(const OnboardingFlow& flow)
{
    auto* dialog = new SheetWindow;
    dialog->setObjectName("onboardingWindow");
    dialog->setWindowTitle(QObject::tr("Welcome"));
    dialog->resize(480, 300);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    auto* heading = new QLabel(QObject::tr("Welcome to quiven"), dialog);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    int n = 0;
    for (const OnboardingStep& step : flow.steps()) {
        const std::string_view text = title(step.type);
        auto* row = new QLabel(QStringLiteral("%1. %2").arg(++n).arg(QString::fromUtf8(text.data(), qsizetype(text.size()))), dialog);
        row->setObjectName("onboardingStep");
        layout->addWidget(row);
    }
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QObject::tr("Close"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

}  // namespace

void installOnboardingWindowFactory()
{
    OnboardingManager::setWindowFactory(
        [](std::weak_ptr<OnboardingManager> model, QWidget*) -> std::shared_ptr<OnboardingWindowHandle> {
            auto manager = model.lock();
            if (!manager)
                return nullptr;
            const OnboardingFlow flow = manager->currentFlow().value_or(OnboardingFlow());
            auto window = std::make_shared<ShownWindow>(model, makeDialog(flow));
            window->watch(window);
            return window;
        });
}

}  // namespace quiven
