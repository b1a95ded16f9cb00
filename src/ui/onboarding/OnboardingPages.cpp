#include "ui/onboarding/OnboardingPages.h"

#include "ui/onboarding/OnboardingConfigureDeviceView.h"
#include "ui/onboarding/OnboardingConfirmationEmailView.h"
#include "ui/onboarding/OnboardingRegisterView.h"
#include "ui/onboarding/OnboardingSetupDeviceView.h"
#include "ui/onboarding/OnboardingSignInView.h"
#include "ui/onboarding/OnboardingSuccessView.h"
#include "ui/onboarding/OnboardingTrackingView.h"
#include "ui/onboarding/OnboardingUpdateFirmwareView.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <array>
#include <utility>

namespace quiven {

namespace {

std::array<OnboardingPages::Factory, OnboardingStep::stepTypeCount>& factories()
{
    static std::array<OnboardingPages::Factory, OnboardingStep::stepTypeCount> table;
    return table;
}

}  // namespace

void OnboardingPages::registerFactory(OnboardingStep::StepType step, Factory factory)
{
    factories()[static_cast<size_t>(step)] = std::move(factory);
}

QWidget* OnboardingPages::make(OnboardingStep::StepType step, const std::shared_ptr<OnboardingManager>& manager,
                               Finish finish, QWidget* parent)
{
    if (const Factory& factory = factories()[static_cast<size_t>(step)])
        if (QWidget* page = factory(manager, finish, parent))
            return page;
    if (step == OnboardingStep::StepType::signIn)
        return new OnboardingSignInView(manager, std::move(finish), parent);
    if (step == OnboardingStep::StepType::registerAccount)
        return new OnboardingRegisterView(manager, std::move(finish), parent);
    if (step == OnboardingStep::StepType::confirmationEmail)
        return new OnboardingConfirmationEmailView(manager, std::move(finish), parent);
    if (step == OnboardingStep::StepType::setupDevice)
        return new OnboardingSetupDeviceView(manager, std::move(finish), parent);
    if (step == OnboardingStep::StepType::configureDevice)
        return new OnboardingConfigureDeviceView(manager, std::move(finish), parent);
    if (step == OnboardingStep::StepType::updateFirmware)
        return new OnboardingUpdateFirmwareView(manager, std::move(finish), parent);
    if (step == OnboardingStep::StepType::success)
        return new OnboardingSuccessView(manager, std::move(finish), parent);
    if (step == OnboardingStep::StepType::enableTracking)
        return new OnboardingTrackingView(manager, std::move(finish), parent);
    return placeholder(step, parent);
}

QWidget* OnboardingPages::placeholder(OnboardingStep::StepType step, QWidget* parent)
{
    auto* page = new QWidget(parent);
    const std::string_view raw = OnboardingStep::rawValue(step);
    page->setObjectName(QStringLiteral("onboardingPlaceholder"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 32, 16, 16);
    auto* label = new QLabel(QString::fromUtf8(raw.data(), qsizetype(raw.size())), page);
    label->setObjectName("onboardingPlaceholderStep");
    label->setAlignment(Qt::AlignHCenter);
    QFont font = label->font();
    font.setPointSizeF(17);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setStyleSheet("color: white; background: transparent;");
    layout->addWidget(label);
    layout->addStretch(1);
    return page;
}

}  // namespace quiven
