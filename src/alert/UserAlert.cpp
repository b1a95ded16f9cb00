/*
 * Shows modal alerts on the main thread and runs the action of the button pressed. Both forms of
 * show() pack the alert and its actions into a closure for perform(), which runs it at once on the
 * main thread or queues it there from any other. runAlert() then asks the installed presenter for
 * a response and turns it into an index into the actions.
 */
#include "alert/UserAlert.h"

#include "foundation/logger/Logger.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/oslog/Immortal.h"

#include <deque>
#include <mutex>

namespace quiven {

namespace {

std::mutex gPresenterMutex;
std::shared_ptr<UserAlertPresenter> gPresenter;

// Main thread only. A modal run serves the main queue, so an alert sent from another thread can
// arrive while one is open; it waits here until the open one and its action are done, which
// keeps alerts and actions in call order.
struct AlertSchedule {
    // A count, not a flag: an alert shown on the main thread from inside another's modal run or
    // action starts at once and nests, and waiting alerts start only when the outermost has ended.
    int running = 0;
    bool draining = false;
    std::deque<std::function<void()>> waiting;

    void runNow(const std::function<void()>& run)
    {
        ++running;
        run();
        --running;
        drain();
    }

    void drain()
    {
        // Reached when an alert shown by a queued alert's action ends; the loop further up the
        // stack takes the remaining entries.
        if (draining)
            return;
        draining = true;
        while (running == 0 && !waiting.empty()) {
            auto next = std::move(waiting.front());
            waiting.pop_front();
            ++running;
            next();
            --running;
        }
        draining = false;
    }
};

AlertSchedule& schedule()
{
    static platform::oslog::Immortal<AlertSchedule> s;
    return *s;
}

}  // namespace

void UserAlert::setPresenter(std::shared_ptr<UserAlertPresenter> presenter)
{
    std::lock_guard lock(gPresenterMutex);
    gPresenter = std::move(presenter);
}

std::shared_ptr<UserAlertPresenter> UserAlert::presenter()
{
    std::lock_guard lock(gPresenterMutex);
    return gPresenter;
}

Alert UserAlert::makeAlert(const Parameters& p, std::vector<AlertAction>* actionsByButton)
{
    Alert alert;
    alert.style = p.style;
    alert.windowTitle = p.title;
    alert.messageText = p.message;
    if (p.information)
        alert.informativeText = *p.information;
    actionsByButton->clear();
    const std::pair<const AlertButton*, const AlertAction*> choices[] = {
        {&p.firstButton, &p.firstAction}, {&p.secondButton, &p.secondAction}, {&p.thirdButton, &p.thirdAction}};
    for (const auto& [button, action] : choices) {
        // Actions are added only with their button, so the indexes stay aligned: with titles on
        // the first and third only, the third button answers 1001 and its action sits at index 1.
        if (!button->title)
            continue;
        alert.addButton(*button->title).hasDestructiveAction = button->destructive;
        actionsByButton->push_back(*action);
    }
    // The presenter's default button answers 1000, which is index 0, so the first action still
    // runs.
    if (alert.buttons.empty())
        actionsByButton->push_back(p.firstAction);
    alert.accessoryView = p.accessoryView;
    return alert;
}

void UserAlert::show(Parameters parameters)
{
    perform([p = std::move(parameters)] {
        std::vector<AlertAction> actions;
        Alert alert = makeAlert(p, &actions);
        runAlert(alert, actions);
    });
}

void UserAlert::show(Alert alert, AlertAction firstAction, AlertAction secondAction, AlertAction thirdAction)
{
    perform([alert = std::move(alert), actions = std::vector<AlertAction>{std::move(firstAction), std::move(secondAction),
                                                                         std::move(thirdAction)}] {
        runAlert(alert, actions);
    });
}

void UserAlert::perform(std::function<void()> run)
{
    const auto main = platform::dispatch::Queue::main();
    if (main.isCurrent()) {
        schedule().runNow(run);
        return;
    }
    main.async([run = std::move(run)] {
        auto& s = schedule();
        s.waiting.push_back(run);
        s.drain();
    });
}

void UserAlert::runAlert(const Alert& alert, const std::vector<AlertAction>& actionsByButton)
{
    // This copy keeps the presenter alive through the modal run even if setPresenter() replaces it
    // meanwhile, and the mutex is not held while the alert is open.
    auto shown = presenter();
    if (!shown) {
        std::string line = "alert not shown, no presenter: " + alert.windowTitle + ": " + alert.messageText;
        if (!alert.informativeText.empty())
            line += ": " + alert.informativeText;
        Logger::shared().log(line, LogCategory::default_);
        return;
    }
    const long response = shown->runModal(alert);
    const long index = response - kAlertFirstButtonReturn;
    // A response that matches no action ends the alert quietly: with three actions, 1003 gives
    // index 3 and is ignored.
    if (index < 0 || index >= static_cast<long>(actionsByButton.size()))
        return;
    if (const auto& action = actionsByButton[static_cast<size_t>(index)])
        action();
}

}  // namespace quiven
