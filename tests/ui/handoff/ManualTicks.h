// A tick source the test turns by hand: each tick() calls every ticker that is still valid, as
// the run loop would once a second.
#pragma once

#include "ui/handoff/HandoffTicks.h"

#include <memory>
#include <vector>

class ManualTicks : public quiven::HandoffTickSource {
public:
    std::unique_ptr<quiven::HandoffTicker> schedule(std::function<void()> action) override
    {
        auto state = std::make_shared<State>(State{std::move(action), true});
        states_.push_back(state);
        ++scheduled;
        return std::make_unique<Ticker>(state);
    }

    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            std::vector<std::shared_ptr<State>> live;
            for (const auto& weak : states_)
                if (auto s = weak.lock(); s && s->valid)
                    live.push_back(s);
            for (const auto& s : live)
                if (s->valid)
                    s->action();
        }
    }
    // Tickers scheduled and not invalidated or dropped.
    int running() const
    {
        int n = 0;
        for (const auto& weak : states_)
            if (auto s = weak.lock(); s && s->valid)
                ++n;
        return n;
    }

    int scheduled = 0;

private:
    struct State {
        std::function<void()> action;
        bool valid;
    };
    class Ticker : public quiven::HandoffTicker {
    public:
        explicit Ticker(std::shared_ptr<State> state) : state_(std::move(state)) {}
        ~Ticker() override { state_->valid = false; }
        void invalidate() override { state_->valid = false; }
        bool isValid() const override { return state_->valid; }

    private:
        std::shared_ptr<State> state_;
    };
    std::vector<std::weak_ptr<State>> states_;
};
