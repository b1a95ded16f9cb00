// A player for tests: records what would have played, in order, and plays nothing.
#pragma once

#include "platform/sound/Sound.h"

#include <mutex>
#include <string>
#include <vector>

namespace platform::sound {

class RecordingPlayer : public Player {
public:
    bool play(const std::string& path) override;
    void beep() override;

    std::vector<std::string> plays() const;
    int beeps() const;

private:
    mutable std::mutex m_;
    std::vector<std::string> plays_;
    int beeps_ = 0;
};

}  // namespace platform::sound
