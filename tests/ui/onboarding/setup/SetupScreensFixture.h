// The device-setup pages over the real onboarding manager, account manager, driver client,
// registration and provisioning services, against the in-process stand-in's two factory-new
// devices and the mock cloud, in the kit's offscreen widgets application; alerts are answered by
// a test presenter. Pictures go to the build's ui-shots/onboarding/.
#pragma once

#include "../../kit/KitApplication.h"
#include "OnboardingSetupFixture.h"

#include "onboarding/OnboardingManager.h"
#include "ui/onboarding/OnboardingView.h"
#include "support/LayoutFaults.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <set>
#include <string>

class SetupScreens : public OnboardingSetupFixture {
protected:
    using Type = quiven::OnboardingStep::StepType;

    static void SetUpTestSuite()
    {
        quiven::test::kitApplication();
        OnboardingSetupFixture::SetUpTestSuite();
    }
    // The firmware release the factory Dorvex reports ("" keeps the scenario's).
    virtual std::string dorvexFirmware() const { return ""; }
    nlohmann::json testScenario() const override
    {
        nlohmann::json s = factoryScenario();
        if (const std::string fr = dorvexFirmware(); !fr.empty())
            for (auto& d : s["devices"])
                if (d["fguid"] == kNewDorvex)
                    d["fr"] = fr;
        return s;
    }
    void TearDown() override
    {
        // Deferred deletions and the pages' re-reads run before the manager goes.
        settleWidgets();
        OnboardingSetupFixture::TearDown();
    }

    // A device flow of the queued device standing on the step (after the plan step, which is in
    // the history).
    void standOn(Type step, const std::string& fguid, quiven::DeviceType type)
    {
        queue(fguid, type);
        quiven::OnboardingNavigationState nav;
        nav.start({{Type::setupDevice}, {Type::configureDevice}, {Type::success}});
        if (step != Type::setupDevice) {
            nav.location = quiven::OnboardingNavigationState::Location::step({step}, 1);
            nav.history.push_back(quiven::OnboardingNavigationState::Location::step({Type::setupDevice}, 0));
        }
        onboarding->setNavigation(nav);
    }
    static void settleWidgets()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Runs the running animations of the widget and its children that have an end (fades,
    // moves) to it at once; the endless ones (spinners, bars) keep going.
    static void endAnimations(QWidget& widget)
    {
        QList<QPointer<QAbstractAnimation>> running;
        for (QAbstractAnimation* a : widget.findChildren<QAbstractAnimation*>())
            if (a->state() == QAbstractAnimation::Running && a->totalDuration() > 0)
                running.append(a);
        for (const QPointer<QAbstractAnimation>& a : running)
            if (a)
                a->setCurrentTime(a->totalDuration());
        settleWidgets();
    }
    static void endAllAnimations()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            endAnimations(*top);
    }
    // The widget's picture under ui-shots/onboarding, its animations ended; it must not be one
    // flat colour.
    static QImage picture(QWidget& widget, const char* name)
    {
        settleWidgets();
        endAnimations(widget);
        quiven::test::checkLayout(widget, name);
        const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::set<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 3; y += 3)
            for (int x = 0; x < image.width() && colours.size() < 3; x += 3)
                colours.insert(image.pixel(x, y));
        EXPECT_GE(colours.size(), 3u) << name;
        EXPECT_TRUE(image.save(QDir(QStringLiteral(QUIVEN_UI_PICTURES)).filePath(QLatin1String(name))));
        return image;
    }
};
