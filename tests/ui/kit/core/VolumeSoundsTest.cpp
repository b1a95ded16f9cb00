// The mount and unmount sounds play one after the other on the audio queue in call order, from
// the sound folder; a sound whose file is missing plays nothing.
#include "platform/sound/RecordingPlayer.h"
#include "ui/kit/core/VolumeSounds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace quiven;
namespace fs = std::filesystem;

namespace {

// Records the plays and whether each ran on the audio queue.
class QueueCheckingPlayer : public platform::sound::RecordingPlayer {
public:
    bool play(const std::string& path) override
    {
        onAudioQueue = onAudioQueue && audioQueue().isCurrent();
        return RecordingPlayer::play(path);
    }
    bool onAudioQueue = true;
};

}  // namespace

TEST(VolumeSounds, PlayInCallOrderOnTheAudioQueueAndSkipAMissingFile)
{
    // The sound folder is read once, on first use: this test's own folder.
    setenv("QUIVEN_SOUND_DIR", QUIVEN_TEST_SOUND_DIR, 1);
    const fs::path folder = soundFolder();
    ASSERT_EQ(folder, fs::path(QUIVEN_TEST_SOUND_DIR));
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char* name : {"Volume Mount.aif", "Volume Unmount.aif"})
        fs::copy_file(fs::path(QUIVEN_SOUNDS_DIR) / name, folder / name);
    auto player = std::make_shared<QueueCheckingPlayer>();
    platform::sound::Sound::setPlayer(player);
    const std::string mount = (folder / "Volume Mount.aif").string();
    const std::string unmount = (folder / "Volume Unmount.aif").string();

    EXPECT_EQ(audioQueue().label(), "com.quiven.queue.audio");
    EXPECT_TRUE(audioQueue().isSerial());
    std::thread other([] { playMountSound(); });
    other.join();
    playUnmountSound();
    playMountSound();
    audioQueue().sync([] {});
    EXPECT_EQ(player->plays(), (std::vector<std::string>{mount, unmount, mount}));

    fs::remove(folder / "Volume Unmount.aif");
    playUnmountSound();
    playMountSound();
    audioQueue().sync([] {});
    EXPECT_EQ(player->plays(), (std::vector<std::string>{mount, unmount, mount, mount}));
    EXPECT_TRUE(player->onAudioQueue);
    platform::sound::Sound::setPlayer(nullptr);
}
