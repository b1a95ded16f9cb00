// Sounds come only from readable sound files; they play through the player in place, the system
// player starting pw-play or paplay from PATH and nothing without them.
#include "platform/sound/RecordingPlayer.h"
#include "platform/sound/Sound.h"
#include "support/TestEnv.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform::sound;

namespace {

// The application's own sounds.
std::string soundFile(const char* name) { return std::string(quiven::test::requiredEnv("QUIVEN_TEST_SOUNDS")) + "/" + name; }


// The player set in Sound outlives the test that set it. Taking it out after each test lets the
// system player test, which sets none, get the default.
class SoundTest : public ::testing::Test {
protected:
    void TearDown() override { Sound::setPlayer(nullptr); }
};

// A failed ASSERT returns from this helper alone, and the calling test goes on with its next line.
// Empty permissions leave the file as it was created.
void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out the buffered bytes. It also matters for the script, since Linux refuses
    // to run a file that is still open for writing.
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

}  // namespace

TEST_F(SoundTest, OnlySoundFilesMakeASound)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("text.aif"), "not a sound at all");
    // These four bytes are how an AIFF file begins, but the rest of the header is missing, so a
    // matching start is not enough.
    writeFile(dir.filePath("short.aif"), "FORM");
    // The length is given because the text holds zero bytes: without it the array would stop after
    // "RIFF". The header has 4 + 4 + 4 + 4 = 16 bytes and no samples follow, yet it counts as a
    // sound.
    writeFile(dir.filePath("tone.wav"), QByteArray("RIFF\0\0\0\0WAVEfmt ", 16));
    const std::pair<std::string, bool> cases[] = {
        {soundFile("Volume Mount.aif"), true},
        {soundFile("Volume Unmount.aif"), true},
        {dir.filePath("tone.wav").toStdString(), true},
        {dir.filePath("missing.aif").toStdString(), false},
        {dir.filePath("text.aif").toStdString(), false},
        {dir.filePath("short.aif").toStdString(), false},
        {dir.path().toStdString(), false},
    };
    for (const auto& [path, isSound] : cases)
        EXPECT_EQ(Sound::fromFile(path) != nullptr, isSound) << path;
}

TEST_F(SoundTest, PlaysAndBeepsGoToThePlayerInPlace)
{
    auto player = std::make_shared<RecordingPlayer>();
    Sound::setPlayer(player);
    const std::string mount = soundFile("Volume Mount.aif");
    auto sound = Sound::fromFile(mount);
    ASSERT_TRUE(sound);
    EXPECT_TRUE(sound->play());
    // The beep falls between two plays and must be counted separately, without adding a path to
    // the list of plays.
    Sound::beep();
    EXPECT_TRUE(sound->play());
    EXPECT_EQ(player->plays(), (std::vector<std::string>{mount, mount}));
    EXPECT_EQ(player->beeps(), 1);
}

TEST_F(SoundTest, TheSystemPlayerStartsTheFirstToolOnThePath)
{
    QTemporaryDir tools;
    const QString marker = tools.filePath("played");
    // A stand-in for paplay that notes its argument.
    writeFile(tools.filePath("paplay"), QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(marker).toUtf8(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // This folder is now the whole PATH, so pw-play cannot be found and paplay has to be. The
    // script still runs, as it names /bin/sh in full and uses printf, which the shell has built
    // in.
    setenv("PATH", tools.path().toLocal8Bit().constData(), 1);
    const std::string mount = soundFile("Volume Mount.aif");
    auto sound = Sound::fromFile(mount);
    ASSERT_TRUE(sound);
    EXPECT_TRUE(sound->play());
    // play() returns once the tool has started, so the test watches for the marker. Both loops
    // share these ten seconds.
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(marker) && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    QFile played(marker);
    // The file may exist before the script has written it; wait for the whole name.
    while (!deadline.hasExpired() && (!played.open(QIODevice::ReadOnly) || played.size() < qint64(mount.size())))
        played.close();
    // The loop above leaves the file open only when the whole name is there. After a timeout it is
    // closed, nothing is read and the comparison fails.
    EXPECT_EQ(played.readAll().toStdString(), mount);

    // The same sound object is played again, so the refusal shows that the tool is looked up at
    // each play and not remembered.
    setenv("PATH", QDir::temp().filePath("no-such-folder").toLocal8Bit().constData(), 1);
    EXPECT_FALSE(sound->play());
    setenv("PATH", oldPath.c_str(), 1);
}
