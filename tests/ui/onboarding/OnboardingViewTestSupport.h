// What the onboarding view tests share: a manager without services (its state set directly), a
// wait that runs the event loop until a condition holds (bounded), and pictures written under
// the build's ui-shots folder.
#pragma once

#include "../kit/KitApplication.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/OnboardingManager.h"
#include "platform/defaults/Defaults.h"
#include "platform/workspace/Workspace.h"
#include "ui/onboarding/OnboardingView.h"
#include "support/LayoutFaults.h"
#include "support/WaitUntil.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quiven::test {

// Runs the view's running fades to their end at once (their last frame, then what follows it).
inline void endFades(OnboardingView& view)
{
    for (QAbstractAnimation* fade : view.footerFades() + view.contentFades())
        fade->setCurrentTime(fade->totalDuration());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The widget's picture at rest (an onboarding view's fades ended), saved under the onboarding
// pictures' folder.
inline QImage savePicture(QWidget& w, const char* name)
{
    if (auto* view = dynamic_cast<OnboardingView*>(&w))
        endFades(*view);
    test::checkLayout(w, name);
    const QImage image = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(image.save(QDir(QStringLiteral(QUIVEN_UI_PICTURES)).filePath(QLatin1String(name))));
    return image;
}
// More than one colour: something was drawn.
inline bool isDrawn(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

class OnboardingViewTest : public KitTest {
protected:
    using Type = OnboardingStep::StepType;
    using Transition = OnboardingDeviceSetupState::TransitionState;

    void SetUp() override
    {
        // Finishing records the completion in the standard defaults: never the user's.
        static QTemporaryDir defaults;
        platform::defaults::Defaults::setDirectory(defaults.path().toStdString());
        platform::workspace::Workspace::shared().setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        manager = std::make_shared<OnboardingManager>(nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        platform::workspace::Workspace::shared().setOpener([](const std::string&) { return false; });
        // Deferred deletions and re-reads run before the manager goes.
        settle();
    }

    // Runs the event loop until the condition holds, at most 10 s.
    static bool waitUntil(const std::function<bool()>& condition)
    {
        return quiven::test::waitUntil([&] {
            if (condition())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return condition();
        }, std::chrono::seconds(10), std::chrono::milliseconds(1));
    }
    // A few turns of the event loop: the re-reads the manager's changes scheduled have run.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    static OnboardingFlow flowOf(std::vector<Type> types)
    {
        std::vector<OnboardingStep> steps;
        for (Type t : types)
            steps.push_back({t});
        return OnboardingFlow(std::move(steps));
    }
    // The queue holds the device alone, as its current one.
    void queue(const std::string& fguid, DeviceType type)
    {
        OnboardingDeviceSetupState state = manager->deviceSetup();
        state.queue.replace({OnboardingDeviceContext{fguid, type}});
        state.queue.currentIndex = 0;
        manager->setDeviceSetup(state);
    }
    void setTransition(Transition transition)
    {
        OnboardingDeviceSetupState state = manager->deviceSetup();
        state.transitionState = transition;
        manager->setDeviceSetup(state);
    }
    static QImage picture(QWidget& w, const char* name) { return savePicture(w, name); }
    static bool drawn(const QImage& image) { return isDrawn(image); }

    std::shared_ptr<OnboardingManager> manager;
    std::vector<std::string> opened;
};

}  // namespace quiven::test
