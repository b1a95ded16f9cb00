/*
 * Posts and observes notifications over the session bus, then checks the rule that decides whether
 * a sender counts as trusted. The bus tests share one pattern: observe a name into a vector, post
 * to that name, and process events until the vector has grown. To show that something did not
 * arrive, they post a later marker and count once it is in. The trust test at the end needs no
 * bus: it builds a folder tree and steers the check through two environment variables.
 */
#include "platform/notify/Notify.h"

#include "support/ProcessEventsUntil.h"
#include "support/QtApplication.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPoint>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace notify = platform::notify;
using quiven::test::processEventsUntil;

// A notification name of this process's own: test programs running side by side share the bus.
QString named(const char* base)
{
    // In process 4711 the base "typed" gives com.quiven.test.typed.p4711. The same base gives the
    // same name throughout a run, so poster and observer can each call this, and tests stay apart
    // by using different bases.
    return QStringLiteral("com.quiven.test.%1.p%2").arg(QLatin1String(base)).arg(QCoreApplication::applicationPid());
}

class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the bus is asked for, because QtDBus needs a QCoreApplication to deliver
        // signals.
        quiven::test::ensureQtApplication<QCoreApplication>();
        // A skip in SetUp also keeps the test body from running, so a missing bus shows as skipped
        // tests and not as failures.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus; run under dbus-run-session";
    }

    // Observes the name into `received`.
    notify::Observation observeInto(const QString& name, std::vector<notify::Notification>& received)
    {
        // The handler holds a reference to the caller's vector, so the vector must outlive the
        // observation. Callers declare the vector first, which makes it the last of the two to be
        // destroyed.
        auto observation = notify::observe(name, [&received](const notify::Notification& n) { received.push_back(n); });
        EXPECT_TRUE(observation.has_value());
        return std::move(*observation);
    }
};

// Sends the key "cntlid" once as an unsigned 16-bit and once as a signed 64-bit number: the type
// has to travel with each value and cannot be tied to the key.
TEST_F(NotifyTest, NumbersArriveInTheirOwnTypes)
{
    std::vector<notify::Notification> received;
    auto observation = observeInto(named("typed"), received);
    ASSERT_TRUE(notify::post(named("typed"),
                             {{QStringLiteral("cntlid"), QVariant::fromValue<ushort>(7)},
                              {QStringLiteral("lid"), QVariant::fromValue<uchar>(0xC2)},
                              {QStringLiteral("fguid"), QStringLiteral("1E5D-0001")}}));
    ASSERT_TRUE(notify::post(named("typed"),
                             {{QStringLiteral("cntlid"), QVariant::fromValue<qlonglong>(-7)},
                              {QStringLiteral("code"), QVariant::fromValue<uint>(3)}}));
    // Both posts come from one sender, so they arrive in order and received[0] is the first of
    // them.
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 2; }));

    const QVariant first = received[0].userInfo.value(QStringLiteral("cntlid"));
    // The type is checked apart from the value, because toUInt() would also turn a 64-bit 7 into 7
    // and hide a widened number.
    EXPECT_EQ(first.metaType().id(), QMetaType::UShort);
    EXPECT_EQ(first.toUInt(), 7u);
    EXPECT_EQ(received[0].userInfo.value(QStringLiteral("lid")).metaType().id(), QMetaType::UChar);
    EXPECT_EQ(received[0].userInfo.value(QStringLiteral("fguid")).toString(), QStringLiteral("1E5D-0001"));
    const QVariant second = received[1].userInfo.value(QStringLiteral("cntlid"));
    EXPECT_EQ(second.metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(second.toLongLong(), -7);
    EXPECT_EQ(received[1].userInfo.value(QStringLiteral("code")).metaType().id(), QMetaType::UInt);

    // Posted by this very program, which lies under its own install root.
    EXPECT_EQ(received[0].sender.uid, ::getuid());
    // /proc/self/exe is a link to the running binary, so reading it gives the path the kernel
    // knows, whatever argv[0] says.
    EXPECT_EQ(std::filesystem::path(received[0].sender.executable), std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_TRUE(received[0].sender.trusted);
}

TEST_F(NotifyTest, OnlyTheObservedNameArrivesAndNothingOnceTheObservationEnds)
{
    std::vector<notify::Notification> first;
    std::vector<notify::Notification> second;
    // Stays observed for the whole test and serves as the marker: its arrival shows that the
    // earlier post has had its turn.
    auto keep = observeInto(named("second"), second);
    {
        // The observation ends with this block, when its object is destroyed. The post inside the
        // block proves that it worked until then.
        auto dropped = observeInto(named("first"), first);
        ASSERT_TRUE(notify::post(named("first"), {}));
        ASSERT_TRUE(processEventsUntil([&] { return first.size() == 1; }));
    }
    ASSERT_TRUE(notify::post(named("first"), {}));
    ASSERT_TRUE(notify::post(named("second"), {{QStringLiteral("n"), 1}}));
    // The bus keeps the order of one sender's signals: by the second one the first would be here.
    ASSERT_TRUE(processEventsUntil([&] { return second.size() == 1; }));
    // The one is the notification from inside the block; the post made after the block must not
    // add a second.
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second[0].name, named("second"));
}

TEST_F(NotifyTest, AHandlerMayEndItsOwnObservation)
{
    int calls = 0;
    // An optional, so that the handler can destroy the observation through a reference while the
    // test still holds the variable.
    std::optional<notify::Observation> self;
    self = std::move(*notify::observe(named("self"), [&](const notify::Notification&) {
        ++calls;
        // Destroys the observation whose handler is running at this moment. The count is raised
        // before it, and nothing captured is touched after it, since the handler itself may go
        // with the observation.
        self.reset();
    }));
    std::vector<notify::Notification> marker;
    auto keep = observeInto(named("self.after"), marker);
    // No events are processed between these posts, so the second and third are already sent when
    // the first one's handler ends the observation. They must be dropped, which leaves calls at 1.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(notify::post(named("self"), {}));
    ASSERT_TRUE(notify::post(named("self.after"), {}));
    ASSERT_TRUE(processEventsUntil([&] { return marker.size() == 1; }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(self.has_value());
}

TEST_F(NotifyTest, AValueWithoutABusTypeIsRefusedAndNothingIsSent)
{
    std::vector<notify::Notification> received;
    auto observation = observeInto(named("refused"), received);
    // Each map holds a single bad value, so each kind is refused on its own account: a Qt class, a
    // map within the map, and a QVariant with no type at all.
    const QVariantMap bad[] = {
        {{QStringLiteral("point"), QPoint(1, 2)}},
        {{QStringLiteral("nested"), QVariantMap{{QStringLiteral("a"), 1}}}},
        {{QStringLiteral("empty"), QVariant()}},
    };
    for (const QVariantMap& info : bad) {
        auto posted = notify::post(named("refused"), info);
        ASSERT_FALSE(posted);
        EXPECT_EQ(posted.error(), notify::NotifyError::unsupportedValue);
    }
    // Goes to the same name as the refused posts. Had one of them been sent, it would arrive ahead
    // of this one.
    ASSERT_TRUE(notify::post(named("refused"), {{QStringLiteral("ok"), true}}));
    ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }));
    // The wait ends at the first arrival, whichever it is, so the count alone is not enough: the
    // next check makes sure that the one received is the good post.
    EXPECT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].userInfo.value(QStringLiteral("ok")).toBool());
}

TEST_F(NotifyTest, ObservingOffTheMainThreadIsRefused)
{
    std::optional<notify::NotifyError> error;
    // The join follows at once, so `error` is written before it is read and needs no lock.
    std::thread([&] {
        auto observation = notify::observe(QStringLiteral("x"), [](const notify::Notification&) {});
        if (!observation)
            error = observation.error();
    }).join();
    // An empty optional equals no error value, so this also fails if observe() succeeded on the
    // thread.
    EXPECT_EQ(error, notify::NotifyError::notOnMainThread);
}

// Runs the helper at that path, which posts and waits; returns what the observer saw.
std::optional<notify::Notification> postFromHelper(const QString& helper, const QString& name)
{
    std::vector<notify::Notification> received;
    // Observes before the helper starts; a signal sent with nobody listening would be lost.
    auto observation = notify::observe(name, [&received](const notify::Notification& n) { received.push_back(n); });
    if (!observation)
        return std::nullopt;
    QProcess process;
    process.start(helper, {name, QStringLiteral("9")});
    if (!process.waitForStarted())
        return std::nullopt;
    // The result is kept and not acted on yet, so that the helper is told to finish whether or not
    // its post arrived.
    const bool arrived = processEventsUntil([&] { return !received.empty(); });
    // The helper reads its input until the end, so closing the channel is what lets it exit. This
    // must follow the wait above: while the helper lives, the bus can still say which process sent
    // the signal.
    process.closeWriteChannel();
    process.waitForFinished();
    if (!arrived)
        return std::nullopt;
    return received[0];
}

TEST_F(NotifyTest, AHelperOfOurTreeIsTrustedTheSameHelperCopiedOutsideIsNot)
{
    const QString helper = QStringLiteral(NOTIFY_POST_HELPER);
    auto inside = postFromHelper(helper, named("helper"));
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->sender.executable, helper.toStdString());
    EXPECT_EQ(inside->sender.uid, ::getuid());
    EXPECT_TRUE(inside->sender.trusted);
    EXPECT_EQ(inside->userInfo.value(QStringLiteral("cntlid")).metaType().id(), QMetaType::UShort);

    QTemporaryDir outside(QDir::tempPath() + QStringLiteral("/qv-notify-XXXXXX"));
    ASSERT_TRUE(outside.isValid());
    // Keeps the file name of the original, so the folder is the difference between the two runs.
    const QString copy = outside.filePath(QStringLiteral("notify_post_helper"));
    ASSERT_TRUE(QFile::copy(helper, copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    auto copied = postFromHelper(copy, named("copied"));
    ASSERT_TRUE(copied);
    // The temporary folder may be reached through a symbolic link, while the sender's path comes
    // resolved; canonical() brings the expected path to the same form.
    EXPECT_EQ(copied->sender.executable, std::filesystem::canonical(copy.toStdString()).string());
    EXPECT_EQ(copied->sender.uid, ::getuid());
    EXPECT_FALSE(copied->sender.trusted);
}

// A folder with an executable-to-be in it.
std::string touch(const std::filesystem::path& path)
{
    // Parents are created as needed. The files hold one byte and are not programs, which is enough
    // because the check is given a path and starts nothing.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path.string();
}

TEST(NotifyTrust, OurUserAndAnExecutableUnderTheInstallRoot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path base = dir.path().toStdString();
    const std::string root = (base / "quiven").string();
    const std::string inside = touch(base / "quiven" / "bin" / "quiven-status");
    const std::string utility = touch(base / "quiven" / "bin" / "quiven-utility");
    const std::string agent = touch(base / "quiven" / "bin" / "vorcast-service");
    const std::string otherProgram = touch(base / "quiven" / "bin" / "python3");
    const std::string nameElsewhereInRoot = touch(base / "quiven" / "lib" / "quiven-status");
    const std::string testProgram = touch(base / "quiven" / "tests" / "platform" / "notify_test");
    // "quiven-other" begins with the same letters as the root "quiven", so a plain text prefix
    // comparison would wrongly accept it.
    const std::string besideWithPrefix = touch(base / "quiven-other" / "bin" / "quiven-status");
    const std::string elsewhere = touch(base / "other" / "quiven-status");
    std::filesystem::create_symlink(elsewhere, base / "quiven" / "bin" / "link");
    setenv("QUIVEN_INSTALL_ROOT", root.c_str(), 1);
    struct Case {
        const char* name;
        std::optional<uint32_t> uid;
        std::string executable;
        bool trusted;
    };
    // The first row is accepted, and the refused rows depart from it in the user or in the path. A
    // missing user or an empty path counts as a refusal, not as a wildcard.
    const Case cases[] = {
        {"ours, inside", ::getuid(), inside, true},
        {"the utility", ::getuid(), utility, true},
        {"the agent", ::getuid(), agent, true},
        // An install under /usr: its bin/ holds every other program of the system too.
        {"another program in the root's bin", ::getuid(), otherProgram, false},
        {"a program's name elsewhere in the root", ::getuid(), nameElsewhereInRoot, false},
        {"a test program, its folder not named", ::getuid(), testProgram, false},
        {"another user, inside", ::getuid() + 1, inside, false},
        {"no user", std::nullopt, inside, false},
        {"no executable", ::getuid(), "", false},
        {"a folder whose name starts like the root", ::getuid(), besideWithPrefix, false},
        {"elsewhere", ::getuid(), elsewhere, false},
        {"a link inside to a file elsewhere", ::getuid(), (base / "quiven" / "bin" / "link").string(), false},
        {"the root itself", ::getuid(), root, false},
        {"gone", ::getuid(), (base / "quiven" / "bin" / "gone").string(), false},
    };
    ::unsetenv("QUIVEN_TRUSTED_TEST_PROGRAMS");
    for (const Case& c : cases)
        EXPECT_EQ(notify::isTrustedSender(c.uid, c.executable), c.trusted) << c.name;

    // The folder of the build's test programs, named relative to the root, and only so.
    const struct {
        // The test program lies in tests/platform, so both that folder and its parent "tests"
        // admit it. "../quiven/tests" leads to the same place but is refused for leaving the root
        // on the way, and an empty value admits nothing.
        const char* folder;
        bool trusted;
    } folders[] = {{"tests", true}, {"tests/platform", true}, {"lib", false}, {"tests/../lib", false},
                   {"../quiven/tests", false}, {"", false}};
    // The very folder that is accepted as "tests", spelled as a full path.
    const std::string absolute = (base / "quiven" / "tests").string();
    for (const auto& f : folders) {
        ::setenv("QUIVEN_TRUSTED_TEST_PROGRAMS", f.folder, 1);
        EXPECT_EQ(notify::isTrustedSender(::getuid(), testProgram), f.trusted) << f.folder;
        // Naming a folder must not loosen the other rules: python3 in bin/ and a foreign user stay
        // refused for each value.
        EXPECT_FALSE(notify::isTrustedSender(::getuid(), otherProgram)) << f.folder;
        EXPECT_FALSE(notify::isTrustedSender(::getuid() + 1, testProgram)) << f.folder;
    }
    ::setenv("QUIVEN_TRUSTED_TEST_PROGRAMS", absolute.c_str(), 1);
    EXPECT_FALSE(notify::isTrustedSender(::getuid(), testProgram)) << "an absolute folder";
    ::setenv("QUIVEN_TRUSTED_TEST_PROGRAMS", "tests", 1);
    EXPECT_EQ(notify::installRoot(), root);
    unsetenv("QUIVEN_INSTALL_ROOT");
    // With the variable gone, the root is the folder two levels above the running program:
    // /opt/q/bin/prog gives /opt/q.
    EXPECT_EQ(notify::installRoot(), std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path());
}

}  // namespace
