#include "ui/onboarding/StepActionsPublisher.h"

#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtWidgets/QWidget>

namespace quiven {

std::optional<OnboardingStepActionsPayload> reduceStepActions(std::optional<OnboardingStepActionsPayload> merged,
                                                              std::optional<OnboardingStepActionsPayload> next)
{
    return next ? std::move(next) : std::move(merged);
}

StepActionsPublisher* StepActionsPublisher::of(QWidget* page)
{
    for (QObject* child : page->children())
        if (auto* existing = dynamic_cast<StepActionsPublisher*>(child))
            return existing;
    return new StepActionsPublisher(page);
}

StepActionsPublisher::StepActionsPublisher(QWidget* page) : QObject(page) { page->installEventFilter(this); }

StepActionsPublisher::~StepActionsPublisher()
{
    // A page going away stops contributing; the container gets what remains on the next turn
    // of the event loop, since the page may be going with the container itself.
    alive_ = false;
    if (!value_)
        return;
    for (QObject* up = parent(); up; up = up->parent())
        for (QObject* child : up->children())
            if (auto* observer = dynamic_cast<StepActionsObserver*>(child))
                QMetaObject::invokeMethod(observer, [observer] { observer->evaluate(); }, Qt::QueuedConnection);
}

QWidget* StepActionsPublisher::page() const { return static_cast<QWidget*>(parent()); }

void StepActionsPublisher::stepActions(std::vector<OnboardingStepAction> actions)
{
    value_ = OnboardingStepActionsPayload{std::move(actions)};
    notifyObservers();
}

void StepActionsPublisher::clear()
{
    value_.reset();
    notifyObservers();
}

bool StepActionsPublisher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && value_) {
        switch (event->type()) {
        case QEvent::ParentAboutToChange:
            alive_ = false;
            notifyObservers();
            alive_ = true;
            break;
        case QEvent::ParentChange:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            notifyObservers();
            break;
        default:
            break;
        }
    }
    return false;
}

void StepActionsPublisher::notifyObservers()
{
    for (QObject* up = parent(); up; up = up->parent()) {
        // A copy: a handler may build footer buttons among these very children.
        const QObjectList children = up->children();
        for (QObject* child : children)
            if (auto* observer = dynamic_cast<StepActionsObserver*>(child))
                observer->evaluate();
    }
}

StepActionsObserver::StepActionsObserver(QWidget* subtree, Action action)
    : QObject(subtree), subtree_(subtree), action_(std::move(action))
{
    evaluate();
}

namespace {

// Depth first, a parent before its children, children in their order: the order in which
// later pages win.
void mergeBelow(QObject* node, QWidget* root, std::optional<OnboardingStepActionsPayload>& merged)
{
    for (QObject* child : node->children()) {
        if (auto* publisher = dynamic_cast<StepActionsPublisher*>(child)) {
            if (publisher->contributes() && (publisher->page() == root || publisher->page()->isVisibleTo(root)))
                merged = reduceStepActions(std::move(merged), publisher->value());
            continue;
        }
        if (auto* widget = qobject_cast<QWidget*>(child))
            mergeBelow(widget, root, merged);
    }
}

}  // namespace

void StepActionsObserver::evaluate()
{
    if (!subtree_)
        return;
    std::optional<OnboardingStepActionsPayload> merged;
    mergeBelow(subtree_, subtree_, merged);
    if (evaluated_ && merged == merged_)
        return;
    evaluated_ = true;
    merged_ = std::move(merged);
    delivered_ = merged_ ? merged_->actions : std::vector<OnboardingStepAction>{};
    if (action_)
        action_(delivered_);
}

}  // namespace quiven
