/*
 * Appends paths and counts beeps under one mutex, so several threads may play while a test reads;
 * the getters return copies.
 */
#include "platform/sound/RecordingPlayer.h"

namespace platform::sound {

bool RecordingPlayer::play(const std::string& path)
{
    std::lock_guard lock(m_);
    plays_.push_back(path);
    return true;
}

void RecordingPlayer::beep()
{
    std::lock_guard lock(m_);
    ++beeps_;
}

std::vector<std::string> RecordingPlayer::plays() const
{
    std::lock_guard lock(m_);
    return plays_;
}

int RecordingPlayer::beeps() const
{
    std::lock_guard lock(m_);
    return beeps_;
}

}  // namespace platform::sound
