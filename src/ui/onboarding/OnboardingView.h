// The onboarding window's whole content: the header of the device being set up, the current
// step's page on its card, and the footer with the step dots, Back or Cancel, and the buttons the
// page publishes. It keeps no onboarding state: after every change the manager announces it
// reads the manager again (once per main-queue turn), and every decision of the user ends as one
// call of the manager. A help button stands in the top trailing corner. Main thread only.
#pragma once

#include "onboarding/OnboardingStep.h"
#include "onboarding/OnboardingStepAction.h"
#include "ui/onboarding/OnboardingButtons.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <vector>

class QGridLayout;
class QHBoxLayout;
class QToolButton;

namespace quiven {

class OnboardingHeaderView;
class OnboardingManager;
class OnboardingStepsIndicator;
class StepActionsObserver;

class OnboardingView : public QWidget {
public:
    // What the content area presents: a step's page, or the wait for the next device.
    struct PresentedContentID {
        bool transitioningToNextDevice = false;
        OnboardingStep::StepType step = OnboardingStep::StepType::signIn;
        bool operator==(const PresentedContentID& other) const
        {
            return transitioningToNextDevice == other.transitioningToNextDevice &&
                   (transitioningToNextDevice || step == other.step);
        }
    };

    explicit OnboardingView(std::shared_ptr<OnboardingManager> manager, QWidget* parent = nullptr);
    ~OnboardingView() override;

    // Reads the manager now (it is also done on the turn after each change).
    void evaluate();
    // A footer button's result: advance, back, finish, or nothing for stay.
    void handleStepActionResult(OnboardingStepAction::Result result);

    // What the last evaluation showed.
    PresentedContentID presentedContentID() const { return presented_; }
    bool showsHeader() const;
    OnboardingHeaderView* header() const { return header_; }
    QWidget* page() const { return page_; }
    QWidget* footer() const { return footer_; }
    bool isFooterActive() const;
    // The dots; hidden with fewer than two steps.
    OnboardingStepsIndicator* stepsIndicator() const { return dots_; }
    FooterButton* leadingButton() const;
    QList<FooterButton*> trailingButtons() const;
    QToolButton* helpButton() const { return help_; }
    // 1 while the current step shows help, else 0.
    double helpOpacity() const;
    const std::vector<OnboardingStepAction>& stepActions() const { return stepActions_; }
    // The fades still running: of the footer's buttons when the published actions change (a
    // new one fades in, one that went fades out, each after 0.05 s over 0.15 s), and of the
    // contents (a page 0.2 s, the waiting screen leaving 0.1 s). A test may run one to its end
    // at once with setCurrentTime(totalDuration()).
    QList<QAbstractAnimation*> footerFades();
    QList<QAbstractAnimation*> contentFades();
    // The height the content wants at the fixed width.
    QSize fittingSize() const;
    // The height its content asks for as last laid out, measured without laying it out again.
    int wantedHeight() const;

    static constexpr int contentWidth = 450;
    static constexpr int footerHeight = 44;
    // The fade between two presented contents.
    static constexpr int stepTransitionMilliseconds = 200;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void present(const PresentedContentID& id, bool animated);
    void rebuildLeading(bool canCancel, bool canGoBack);
    void rebuildTrailing();
    void placeHelp();

    // Weak: the manager holds the window, which holds this view.
    std::weak_ptr<OnboardingManager> manager_;
    std::vector<OnboardingStepAction> stepActions_;
    PresentedContentID presented_;
    bool hasPresented_ = false;
    std::optional<std::pair<bool, bool>> leadingKey_;

    QWidget* column_;
    OnboardingHeaderView* header_;
    QWidget* stepArea_;
    QGridLayout* stepLayout_;
    QPointer<QWidget> page_;
    QWidget* footer_;
    OnboardingStepsIndicator* dots_;
    QHBoxLayout* leadingSlot_;
    QHBoxLayout* trailingGroup_;
    QPointer<FooterButton> leading_;
    QToolButton* help_;
    StepActionsObserver* observer_;
    QList<QPointer<QAbstractAnimation>> footerFades_;
    QList<QPointer<QAbstractAnimation>> contentFades_;
};

}  // namespace quiven
