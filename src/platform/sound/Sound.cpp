/*
 * Makes a Sound only of a file whose header looks right, and sends playing and beeping to one
 * Player shared by the process. That is the one given to setPlayer or, while none is set, a system
 * player that starts a command-line tool. The mutex guards only the shared pointer: player()
 * returns a copy, so playing runs outside the lock and keeps its player alive even if another
 * replaces it.
 */
#include "platform/sound/Sound.h"

#include "platform/oslog/Immortal.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace platform::sound {

namespace {

class SystemPlayer : public Player {
public:
    bool play(const std::string& path) override
    {
        // The first tool found decides the result; true means that it started, not that the sound
        // was heard.
        for (const char* tool : {"pw-play", "paplay"}) {
            const QString program = QStandardPaths::findExecutable(QString::fromLatin1(tool));
            if (!program.isEmpty())
                return QProcess::startDetached(program, {QString::fromStdString(path)});
        }
        return false;
    }

    void beep() override
    {
        // Only a terminal gets the bell, so a redirected log holds no stray control character.
        if (::isatty(STDERR_FILENO))
            (void)::write(STDERR_FILENO, "\a", 1);
    }
};

std::mutex& playerMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<Player>& currentPlayer()
{
    static platform::oslog::Immortal<std::shared_ptr<Player>> p;
    return *p;
}

// An AIFF (or AIFF-C) or WAVE file begins with its container's twelve-byte header.
bool looksLikeSound(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::array<char, 12> head{};
    if (!in.read(head.data(), head.size()))
        return false;
    const auto at = [&](size_t offset, const char* tag) { return std::memcmp(head.data() + offset, tag, 4) == 0; };
    return (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) || (at(0, "RIFF") && at(8, "WAVE"));
}

}  // namespace

std::shared_ptr<Player> Player::system()
{
    static const platform::oslog::Immortal<std::shared_ptr<Player>> p(std::make_shared<SystemPlayer>());
    return *p;
}

std::shared_ptr<Sound> Sound::fromFile(const std::string& path, bool byReference)
{
    (void)byReference;
    if (!looksLikeSound(path))
        return nullptr;
    return std::make_shared<Sound>(path);
}

bool Sound::play() const { return player()->play(path_); }

void Sound::beep() { player()->beep(); }

void Sound::setPlayer(std::shared_ptr<Player> player)
{
    std::lock_guard lock(playerMutex());
    currentPlayer() = std::move(player);
}

std::shared_ptr<Player> Sound::player()
{
    std::lock_guard lock(playerMutex());
    // Setting a null player therefore brings the system one back.
    return currentPlayer() ? currentPlayer() : Player::system();
}

}  // namespace platform::sound
