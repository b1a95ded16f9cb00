#include "ui/onboarding/OnboardingWindow.h"

#include "onboarding/OnboardingManager.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

namespace {

class ShownWindow : public OnboardingWindow {
public:
    explicit ShownWindow(QDialog* dialog) : dialog_(dialog) {}
    ~ShownWindow() override
    {
        if (dialog_)
            dialog_->deleteLater();
    }
    void close() override
    {
        if (dialog_ && dialog_->isVisible())
            dialog_->reject();
    }

private:
    QPointer<QDialog> dialog_;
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
    OnboardingManager::setWindowFactory([](const OnboardingFlow& flow, QWidget* parent, std::function<void()> didClose)
                                            -> std::unique_ptr<OnboardingWindow> {
        QDialog* dialog = makeDialog(flow);
        QObject::connect(dialog, &QDialog::finished, dialog, [didClose = std::move(didClose)](int) {
            if (didClose)
                didClose();
        });
        if (parent) {
            kit::beginSheet(parent, dialog, {});
        } else {
            dialog->show();
            dialog->raise();
        }
        return std::make_unique<ShownWindow>(dialog);
    });
}

}  // namespace quiven
