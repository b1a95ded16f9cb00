// The mount and unmount sounds play one after the other on the audio queue in call order, from
// the sound folder; a sound whose file is missing plays nothing.
#include "platform/sound/RecordingPlayer.h"
#include "support/TestEnv.h"
#include "ui/kit/core/VolumeSounds.h"

#include <gtest/gtest.h>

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
    // The test's own sound folder, given by ctest, with copies of the application's sounds.
    const fs::path folder = soundFolder();
    ASSERT_EQ(folder, fs::path(test::requiredEnv("QUIVEN_SOUND_DIR")));
    fs::create_directories(folder);
    for (const char* name : {"Volume Mount.aif", "Volume Unmount.aif"})
        fs::copy_file(fs::path(test::requiredEnv("QUIVEN_TEST_SOUNDS")) / name, folder / name,
                      fs::copy_options::overwrite_existing);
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
