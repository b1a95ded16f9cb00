/*
 * Queues the playing of two sound files on one lazily made queue, which also does the file access.
 * The folder is looked up inside the queued work, and its first use fixes it for the rest of the
 * process.
 */
#include "ui/kit/core/VolumeSounds.h"

#include "platform/bundle/Bundle.h"
#include "platform/oslog/Immortal.h"
#include "platform/sound/Sound.h"

#include <cstdlib>
#include <filesystem>

namespace quiven {

namespace {

void playSoundFile(const char* fileName)
{
    // The pointer is captured, not the text, so a caller must pass a string that outlives the
    // queued work, such as a literal.
    audioQueue().async([fileName] {
        // A new sound for every play, so a file replaced meanwhile plays as it is now.
        const std::string path = (std::filesystem::path(soundFolder()) / fileName).string();
        if (auto sound = platform::sound::Sound::fromFile(path, true))
            (void)sound->play();
    });
}

}  // namespace

void playMountSound() { playSoundFile("Volume Mount.aif"); }

void playUnmountSound() { playSoundFile("Volume Unmount.aif"); }

const platform::dispatch::Queue& audioQueue()
{
    static const platform::oslog::Immortal<platform::dispatch::Queue> queue("com.quiven.queue.audio");
    return *queue;
}

const std::string& soundFolder()
{
    static const platform::oslog::Immortal<std::string> folder([] {
        // An empty variable counts as unset.
        if (const char* dir = std::getenv("QUIVEN_SOUND_DIR"); dir && *dir)
            return std::string(dir);
        return (std::filesystem::path(platform::bundle::resourceDirectory()) / "sounds").string();
    }());
    return *folder;
}

}  // namespace quiven
