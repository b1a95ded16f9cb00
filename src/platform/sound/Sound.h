// Stand-in for the platform's sound object: a sound read from a file, played through the
// desktop's sound server, and the alert beep. Where sounds go can be replaced (tests).
#pragma once

#include <memory>
#include <string>

namespace platform::sound {

// Plays sound files and the alert beep. The system player starts pw-play, else paplay, found on
// PATH, detached with the file as its one argument; without either it plays nothing. Its beep
// rings the terminal bell when standard error is a terminal, else it does nothing.
class Player {
public:
    virtual ~Player() = default;
    // Starts playing and returns at once; false when nothing could play the file.
    virtual bool play(const std::string& path) = 0;
    virtual void beep() = 0;

    static std::shared_ptr<Player> system();
};

class Sound {
public:
    // The sound in the file; none when the file is missing, unreadable or not an AIFF or WAVE
    // sound. By reference: the file is read again when the sound plays.
    static std::shared_ptr<Sound> fromFile(const std::string& path, bool byReference = true);

    const std::string& path() const { return path_; }
    // Starts playing through the current player and returns at once; false when it could not
    // start.
    bool play() const;

    // The alert beep of the current player.
    static void beep();

    // The player every sound and beep goes to from now on; none restores the system player.
    static void setPlayer(std::shared_ptr<Player> player);
    static std::shared_ptr<Player> player();

    explicit Sound(std::string path) : path_(std::move(path)) {}

private:
    std::string path_;
};

}  // namespace platform::sound
