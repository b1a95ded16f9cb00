// How an onboarding page hands its footer buttons to the view that contains it. A page publishes
// its list through its StepActionsPublisher; the container observes the pages below it with a
// StepActionsObserver, which merges what they publish (the last present list in tree order
// wins; a page that publishes nothing never clears an earlier list) and calls its handler only
// when the merged list changes as the footer sees it. Main thread only.
#pragma once

#include "onboarding/OnboardingStepAction.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace quiven {

struct OnboardingStepActionsPayload {
    std::vector<OnboardingStepAction> actions;
    // Position by position by the step action's own equality: where a button stands and what it
    // runs take no part.
    bool operator==(const OnboardingStepActionsPayload&) const = default;
};

// The merge of one more published value into what was merged so far.
std::optional<OnboardingStepActionsPayload> reduceStepActions(std::optional<OnboardingStepActionsPayload> merged,
                                                              std::optional<OnboardingStepActionsPayload> next);

// A page's published list, kept by the page widget it is made for (a child of it).
class StepActionsPublisher : public QObject {
public:
    // The page's publisher, made on first use.
    static StepActionsPublisher* of(QWidget* page);

    // Publishes the list; an empty list is published as such and replaces what was there.
    void stepActions(std::vector<OnboardingStepAction> actions);
    // Publishes nothing again.
    void clear();
    const std::optional<OnboardingStepActionsPayload>& value() const { return value_; }
    QWidget* page() const;
    // False once the page is on its way out.
    bool contributes() const { return alive_; }

    ~StepActionsPublisher() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit StepActionsPublisher(QWidget* page);
    void notifyObservers();

    std::optional<OnboardingStepActionsPayload> value_;
    bool alive_ = true;
};

// Observes every page below `subtree` (the subtree itself included); each time the merged value
// changes by the payload equality, `action` gets its list, or an empty list when no page
// publishes. The first evaluation delivers too, so the container starts from the pages' list.
class StepActionsObserver : public QObject {
public:
    using Action = std::function<void(const std::vector<OnboardingStepAction>&)>;

    StepActionsObserver(QWidget* subtree, Action action);

    // Merges anew and delivers a change; publishers call it, and a container may after moving
    // pages in or out.
    void evaluate();
    // The list last delivered.
    const std::vector<OnboardingStepAction>& actions() const { return delivered_; }

private:
    QPointer<QWidget> subtree_;
    Action action_;
    bool evaluated_ = false;
    std::optional<OnboardingStepActionsPayload> merged_;
    std::vector<OnboardingStepAction> delivered_;
};

}  // namespace quiven
