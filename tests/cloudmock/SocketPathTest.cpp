// A control socket path longer than a socket can have: the mock says so, and how long one may be.
#include "support/Daemon.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <string>

using quiven::test::Daemon;

TEST(CloudDaemon, AControlSocketPathTooLongIsRefusedWithTheLengthItMayHave)
{
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    // The directory name alone has 120 characters, so the path is over the limit however short the
    // temporary directory's own path is.
    const std::string socket = d + "/" + std::string(120, 's') + "/cloud.sock";
    ::setenv("QUIVEN_CLOUD_SOCKET", socket.c_str(), 1);
    ::setenv("QUIVEN_LOG_DIR", (d + "/log").c_str(), 1);
    Daemon cloud;
    cloud.start({QUIVEN_CLOUD_MOCK_EXE, "serve", "--auth-port", "0", "--api-port", "0"});
    EXPECT_NE(cloud.finish(), 0);
    // 107 is the 108 bytes of Linux's sun_path less the ending null.
    const std::string reason = "the socket path " + socket + " is " + std::to_string(socket.size()) +
                               " bytes long, and a socket path may be at most 107 bytes";
    EXPECT_NE(cloud.errors.find(reason), std::string::npos) << cloud.errors;
    // Qt's local server words such a failure "Name error", which would tell the user nothing about
    // the length.
    EXPECT_EQ(cloud.errors.find("Name error"), std::string::npos) << cloud.errors;
    // The length is judged before the socket's directory is made, so a refusal leaves nothing
    // behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(socket).parent_path()));
    ::unsetenv("QUIVEN_CLOUD_SOCKET");
}
