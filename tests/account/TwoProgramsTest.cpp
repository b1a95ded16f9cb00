// Two programs that share one signed-in account in the keychain and find its access token
// expired at the same time, against a service that rotates refresh tokens: one refresh request
// goes out, the other program waits for it and takes what the first one stored, and neither is
// signed out.
#include "ManagerTest.h"

#include "foundation/preferences/Preferences.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

using Json = nlohmann::json;
using namespace quiven;
using namespace quiven::test;

namespace {

// The refresher program, started with this process's environment (keychain, preferences, cloud
// table and log store alike); its output read when it ends.
struct Program {
    pid_t pid = -1;
    int out = -1;

    void start()
    {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::string path = requiredEnv("ACCOUNT_REFRESHER");
        char* argv[] = {path.data(), nullptr};
        ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        out = pipeFds[0];
    }
    // Its output and exit status once it has ended.
    std::pair<std::string, int> finish()
    {
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(out, buffer, sizeof buffer)) > 0)
            text.append(buffer, size_t(n));
        ::close(out);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }
    ~Program()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            finish();
        }
    }
};

// True once the program has logged, in the shared log store, that it is about to refresh.
bool reachedRefresh(pid_t pid)
{
    for (const auto& record : platform::oslog::query({}))
        if (record.pid == pid && record.message.find("has expired token. Refreshing") != std::string::npos)
            return true;
    return false;
}

std::string digest(const std::string& token)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256)
        .toHex()
        .left(16)
        .toStdString();
}

}  // namespace

TEST_F(ManagerTest, TwoProgramsRefreshingAtOnceSendOneRefreshAndBothStaySignedIn)
{
    control({{"op", "tokens"}, {"rotate_refresh", true}, {"access_lifetime", -60}});
    const Json expired = tokensOf("alice@acme.test");
    control({{"op", "tokens"}, {"access_lifetime", 3600}});
    const UserAccount stored = storeSignedIn("alice@acme.test", expired);
    inject({{"route", "POST " + kToken}, {"kind", "hold"}});
    sent();

    // The first program's refresh is held at the service, so it keeps the refresh lock while
    // the second finds the same expired token and turns to refresh it too.
    Program first, second;
    first.start();
    waitForRequest("POST", kToken);
    second.start();
    QDeadlineTimer deadline(60000);
    while (!reachedRefresh(second.pid) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(reachedRefresh(second.pid));
    release();

    const auto [firstOut, firstStatus] = first.finish();
    const auto [secondOut, secondStatus] = second.finish();
    EXPECT_EQ(firstStatus, 0) << firstOut;
    EXPECT_EQ(secondStatus, 0) << secondOut;
    EXPECT_EQ(count(sent(), "POST", kToken), 1u);

    // Both hold the pair the one refresh brought, which is the stored one; nobody signed out.
    const auto now = store.storedAccount(stored.sub());
    ASSERT_TRUE(now && *now);
    EXPECT_NE((*now)->refreshToken(), stored.refreshToken());
    EXPECT_TRUE((*now)->hasValidAccessToken(DateClock::now()));
    EXPECT_EQ(firstOut, "ok " + digest((*now)->accessToken()) + "\n");
    EXPECT_EQ(secondOut, firstOut);
    EXPECT_EQ(Preferences::loggedInUser(kDev), stored.sub());
}
