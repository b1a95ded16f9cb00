// The text editor's pause, in the test's hands: each preview the editor starts waits here until
// the test lets the pause pass.
#pragma once

#include "ui/label/EPDTextEditorMenuView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace labeltest {

class ManualDebounce {
public:
    struct Task : quiven::DebounceTask {
        std::function<void()> block;
        bool cancelled = false;
        void cancel() override { cancelled = true; }
    };

    void install()
    {
        quiven::EPDTextEditorMenuView::setDebounceStarter([this](std::chrono::milliseconds delay, std::function<void()> block) {
            EXPECT_EQ(delay, std::chrono::milliseconds(300));
            auto task = std::make_shared<Task>();
            task->block = std::move(block);
            tasks.push_back(task);
            return task;
        });
    }
    static void uninstall() { quiven::EPDTextEditorMenuView::setDebounceStarter({}); }

    // Previews started and not cancelled, waiting for their pause.
    int pending() const
    {
        int count = 0;
        for (const auto& task : tasks)
            count += task->cancelled ? 0 : 1;
        return count;
    }
    // The pause has passed for every preview started so far: the ones not cancelled run, in
    // the order they were started. Returns how many ran.
    int elapse()
    {
        auto due = std::move(tasks);
        tasks.clear();
        int ran = 0;
        for (const auto& task : due)
            if (!task->cancelled) {
                task->block();
                ++ran;
            }
        return ran;
    }

    std::vector<std::shared_ptr<Task>> tasks;
};

}  // namespace labeltest
