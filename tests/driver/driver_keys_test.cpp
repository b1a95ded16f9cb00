// Container passwords and keys against the stand-in device, and what the library and the device
// log while they run.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/nvme_status.h"
#include "platform/oslog/OSLog.h"
#include "device_fixture.h"

using simdev::Done;
using simdev::kContainerPassword;
using simdev::kDevicePassword;

namespace {

constexpr uint16_t kIncorrectPassword = 0x0e12;
constexpr uint16_t kMissingKeyData = 0x0e0c;

// Each helper wraps one command in run(), so it returns the status only after the completion has
// arrived, and the captured references stay valid for the whole command.
class Keys : public simdev::Device {
protected:
    // With isDevice set, pwd is the device's password and not the container's.
    uint16_t verify(uint32_t nsid, const char* pwd, bool isDevice = false)
    {
        return run([&](driver_cb cb, void* c) { driver_cmd_verify_container_password(con, kCntlid, nsid, pwd, isDevice, cb, c); });
    }
    uint16_t change(uint32_t nsid, const char* pwd, const char* next, bool isDevice = false)
    {
        return run([&](driver_cb cb, void* c) {
            driver_cmd_change_container_password(con, kCntlid, nsid, pwd, isDevice, next, cb, c);
        });
    }
    // The key text is written into the caller's vector, whose size is the room the command gets.
    uint16_t backup(uint32_t nsid, const char* pwd, std::vector<char>& buf)
    {
        return run([&](driver_cb cb, void* c) {
            driver_cmd_backup_container(con, kCntlid, nsid, pwd, false, cb, {buf.data(), buf.size()}, c);
        });
    }
    uint16_t restore(uint32_t nsid, const char* pwd, const char* text)
    {
        return run([&](driver_cb cb, void* c) { driver_cmd_restore_container_key(con, kCntlid, nsid, pwd, false, text, cb, c); });
    }
};

}  // namespace

TEST_F(Keys, AWrongCurrentPasswordChangesNothing)
{
    EXPECT_EQ(change(1, "not-it", "fresh-pass-1"), kIncorrectPassword);
    // Both checks are needed: the old password still opens the container, and the refused one was
    // not stored.
    EXPECT_EQ(verify(1, kContainerPassword), 0);
    EXPECT_EQ(verify(1, "fresh-pass-1"), kIncorrectPassword);
    EXPECT_EQ(change(1, kContainerPassword, "fresh-pass-1"), 0);
    EXPECT_EQ(verify(1, "fresh-pass-1"), 0);
    EXPECT_EQ(verify(1, kContainerPassword), kIncorrectPassword);
    // The device password stands in for the container's when the caller says so.
    EXPECT_EQ(verify(1, kDevicePassword, true), 0);
    // The device password is enough to set a new container password; "fresh-pass-1" is not given
    // here.
    EXPECT_EQ(change(1, kDevicePassword, "third-pass", true), 0);
    EXPECT_EQ(verify(1, "third-pass"), 0);
}

TEST_F(Keys, AKeyBackupRestoresOntoItsOwnContainerWithItsPassword)
{
    std::string keyId = container(1)["settings"]["keyId"];
    // The filler makes untouched bytes visible: after a good backup everything behind the text
    // must be zero, so a leftover 'x' would fail the check below.
    std::vector<char> buf(4096, 'x');
    EXPECT_EQ(backup(1, "wrong", buf), kIncorrectPassword);
    ASSERT_EQ(backup(1, kContainerPassword, buf), 0);
    std::string text(buf.data());
    EXPECT_EQ(text.rfind("qvkb1.", 0), 0u);
    EXPECT_EQ(text.find(kContainerPassword), std::string::npos);  // the request document is gone
    EXPECT_TRUE(std::all_of(buf.begin() + static_cast<std::ptrdiff_t>(text.size()), buf.end(), [](char c) { return c == 0; }));

    EXPECT_EQ(restore(1, kContainerPassword, text.c_str()), 0);
    EXPECT_EQ(container(1)["settings"]["keyId"], keyId);
    EXPECT_EQ(restore(1, "wrong", text.c_str()), kIncorrectPassword);
    // Container 2 is open and takes the empty password, so the refusal concerns the key data and
    // not the password.
    EXPECT_EQ(restore(2, "", text.c_str()), kMissingKeyData);  // another container's backup
    EXPECT_EQ(restore(1, kContainerPassword, "qvkb1.garbage"), kMissingKeyData);

    // A backup sealed with the old password is no use after a change.
    ASSERT_EQ(change(1, kContainerPassword, "after-change"), 0);
    // The new password is the right one here, which is why the status is not kIncorrectPassword.
    EXPECT_EQ(restore(1, "after-change", text.c_str()), kMissingKeyData);
}

TEST_F(Keys, DocumentsThatDoNotFitSendNothing)
{
    std::vector<char> small(16, 'x');
    // Sixteen bytes cannot hold the request document. The refusal still arrives through the
    // callback, since run() expects exactly one completion, and the buffer comes back zeroed.
    EXPECT_EQ(backup(1, kContainerPassword, small), NVME_STATUS_APP_ERROR);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](char c) { return c == 0; }));
    std::string huge(5000, 'p');
    EXPECT_EQ(change(1, kContainerPassword, huge.c_str()), NVME_STATUS_APP_ERROR);
    EXPECT_EQ(restore(1, kContainerPassword, huge.c_str()), NVME_STATUS_APP_ERROR);
    EXPECT_EQ(verify(1, huge.c_str()), NVME_STATUS_APP_ERROR);  // not a passed check
    // Must stay ahead of the last verify, which does send a request. SetUp emptied the record, so
    // anything found here would come from the four refused calls.
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(verify(1, kContainerPassword), 0);
}

TEST_F(Keys, PasswordsAndKeyMaterialNeverReachALogLine)
{
    platform::oslog::setStoreDirectory("");
    // Has to exist before the first command, or the lines logged by the early failures would be
    // missing from the records searched below.
    platform::oslog::ScopedCapture capture;
    std::vector<char> buf(4096);
    EXPECT_EQ(change(1, "guess-one", "fresh-pass-2"), kIncorrectPassword);
    EXPECT_EQ(verify(1, "guess-two"), kIncorrectPassword);
    ASSERT_EQ(backup(1, kContainerPassword, buf), 0);
    std::string text(buf.data());
    EXPECT_EQ(restore(1, "guess-three", text.c_str()), kIncorrectPassword);
    EXPECT_EQ(restore(2, "", text.c_str()), kMissingKeyData);
    // Comes last among the commands because the backup and restores above rely on the original
    // password.
    EXPECT_EQ(change(1, kContainerPassword, "fresh-pass-2"), 0);
    EXPECT_TRUE(capture.contains("incorrect password"));  // the failures were logged
    // Skips the six characters of "qvkb1." and takes the next 24, so the search is for key
    // material and not for the fixed prefix.
    std::string material = text.substr(6, 24);
    for (const auto& r : capture.records())
        for (const std::string secret : {"guess-one", "guess-two", "guess-three", "fresh-pass-2", kContainerPassword,
                                         material.c_str()})
            EXPECT_EQ(r.message.find(secret), std::string::npos) << r.message;
}
