// An alert presenter for tests: records every alert it is shown and answers each with the next
// scripted answer (the first button once the script is used up).
#pragma once

#include "alert/Alert.h"
#include "alert/UserAlertPresenter.h"

#include <deque>
#include <functional>
#include <vector>

namespace quiven::test {

class AnsweringAlertPresenter : public UserAlertPresenter {
public:
    long runModal(const Alert& alert) override
    {
        shown.push_back(alert);
        if (duringRun)
            duringRun(alert);
        if (answers.empty())
            return kAlertFirstButtonReturn;
        long answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::deque<long> answers;
    std::vector<Alert> shown;
    // Stands for the modal loop: runs while the alert is open, before it is answered.
    std::function<void(const Alert&)> duringRun;
};

}  // namespace quiven::test
