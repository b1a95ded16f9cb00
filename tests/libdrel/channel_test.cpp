// Opening and closing the channel, and commands against a plain channel file.
#include <cerrno>
#include <string>

#include <gmock/gmock.h>

#include "PlainChannel.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Runs drel_init, drel_cmd_exec and drel_fini against a plain file and checks return codes, errno
// and log lines. Because no device answers, a test places the completion in the second half of the
// file before it runs the command, with the id that command is going to carry. After openChannel()
// the first id is 4. Tests that change the handle or drel_pause put them back before closing where
// the close depends on it.
constexpr size_t kSize = 65536;

// Takes the status as the raw 16-bit field, phase bit included, so a plain status code has to be
// shifted: code 1 is 0x0002.
drel_cqe completion(uint16_t cid, uint16_t status = 0, uint16_t sqid = 0)
{
    drel_cqe cqe{};
    cqe.ioe_cid = cid;
    cqe.ioe_status = status;
    cqe.ioe_sqid = sqid;
    return cqe;
}

// Adds no setup, since several tests need a missing or undersized file. Each test creates its own.
class Channel : public PlainChannel {};

TEST_F(Channel, MissingChannelFileIsNotFoundWithTheFullPath)
{
    // A made-up descriptor, to show that a failed open does not write to the handle.
    handle.dh_fd = 1234;
    EXPECT_EQ(drel_init(mount().c_str(), &handle), ENOENT);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_THAT(lines(), ElementsAre("failed to open " + mount() + "/.qvn.drel"));
    EXPECT_EQ(handle.dh_fd, 1234);  // untouched
}

TEST_F(Channel, PathLongerThanTheBufferIsRefusedNotCut)
{
    // The cut path would name an existing file: a folder whose name ends where the buffer does.
    std::string mount = dir.path() + "/";
    // The folder part is filled up to 1023 characters, which leaves no room for the channel's file
    // name.
    mount.append(1023 - mount.size(), 'm');
    EXPECT_EQ(drel_init(mount.c_str(), &handle), ENAMETOOLONG);
    EXPECT_EQ(errno, ENAMETOOLONG);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_THAT(lines()[0], HasSubstr("path too long"));
}

TEST_F(Channel, ChannelUnder32768BytesFailsToConnect)
{
    // Half of 28672 is 14336, less than the 16384 bytes of the smallest capsule, so not even
    // Connect can be sent.
    create(32768 - 4096);
    EXPECT_EQ(drel_init(mount().c_str(), &handle), ENODEV);
    EXPECT_EQ(errno, ENODEV);
    const auto logged = lines();
    // Connect's capsule is longer than half the file.
    EXPECT_THAT(logged, ::testing::Contains("failed to send cmd"));
    EXPECT_EQ(logged.back(), "failed to connect drel");
    EXPECT_THAT(logged, ::testing::Contains("failed to get reg %20"));  // the shutdown's own failure
    EXPECT_EQ(handle.dh_path, nullptr);
    // Nothing reached the file: every capsule was refused before writing.
    EXPECT_EQ(get(0, 64), std::vector<uint8_t>(64, 0));
}

TEST_F(Channel, UnreadableConfigurationIsNotWrittenBackAsAllOnes)
{
    // A zeroed file answers every command with id 0 and success. That fits Connect, whose id is 0,
    // and fails the later ones, so CAP and CC cannot be read.
    create(kSize);
    ASSERT_EQ(drel_init(mount().c_str(), &handle), EIO);
    // The last capsule of drel_init is the Property Set of CC.
    drel_sqe set = writtenCommand();
    EXPECT_EQ(set.opcode, DREL_OPC_FABRICS);
    EXPECT_EQ(drel_sqe_fctype(set), DREL_FCTYPE_PROPERTY_SET);
    EXPECT_EQ(set.cid, 3);
    // EN, MPS 15 (CAP unreadable), entry sizes 6 and 4; no bits from an unreadable CC.
    EXPECT_EQ(set.cdw12, 0x00460781u);
    EXPECT_EQ(set.cdw13, 0u);
    EXPECT_THAT(lines(), ::testing::Contains("failed to set reg %14"));

    capture.clear();
    // Closing returns 0 although its register accesses fail too. It still writes CC, with the
    // enable bit clear.
    EXPECT_EQ(drel_fini(&handle), 0);
    drel_sqe off = writtenCommand();
    EXPECT_EQ(drel_sqe_fctype(off), DREL_FCTYPE_PROPERTY_SET);
    EXPECT_EQ(off.cdw12, 0u);  // disabled, not 0xfffffffe
}

TEST_F(Channel, FiniOnNullHandleDoesNothing)
{
    errno = 0;
    EXPECT_EQ(drel_fini(nullptr), 0);
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Channel, CommandOfWrongLengthIsRefusedAndNothingIsWritten)
{
    create(kSize, 0xaa);
    openChannel();
    // Opening wrote commands to this area, so it is filled again to make a new write visible.
    put(0, std::vector<uint8_t>(16384, 0xaa).data(), 16384);
    uint8_t cmd[64] = {};
    EXPECT_EQ(drel_cmd_exec(&handle, cmd, 63, nullptr, 0), ENODATA);
    EXPECT_EQ(drel_cmd_exec(&handle, nullptr, 64, nullptr, 0), ENODATA);
    EXPECT_EQ(errno, ENODATA);
    EXPECT_THAT(lines(), ElementsAre("no cmd data", "no cmd data"));
    EXPECT_EQ(get(0, 16384), std::vector<uint8_t>(16384, 0xaa));
    // The check comes before a command id is taken, so the counter stays at 4.
    EXPECT_EQ(handle.dh_cid, 4);
    drel_fini(&handle);
}

// A raw status field and the code drel_cmd_exec must return for it.
struct StatusCase {
    uint16_t status;
    int result;
};

// Bit 0 is the phase, bits 1-8 the status code and bits 9-11 its type. Only a nonzero code or type
// fails the command: 0x0002 is code 1, 0x0200 is type 1, while 0x7000 lies above both.
TEST_F(Channel, OnlyStatusCodeAndTypeBitsMakeAFailure)
{
    create(kSize);
    openChannel();
    const StatusCase cases[] = {
        {0x0001, 0},    // phase
        {0x8000, 0},    // do not retry
        {0x7000, 0},    // retry delay and more
        {0x0002, EIO},  // SC 1
        {0x0200, EIO},  // SCT 1
    };
    for (const auto& c : cases) {
        // The id is worked out from the counter before the call, because the answer has to be in
        // the file when the command is sent.
        const uint16_t cid = handle.dh_cid % DREL_DEPTH;
        answer(completion(cid, c.status), kSize);
        drel_sqe cmd{};
        EXPECT_EQ(drel_cmd_exec(&handle, &cmd, sizeof cmd, nullptr, 0), c.result) << std::hex << c.status;
        // The id is written into the caller's command whether or not the command succeeds.
        EXPECT_EQ(cmd.cid, cid);
    }
    drel_fini(&handle);
}

TEST_F(Channel, FailedStatusIsLoggedWithItsText)
{
    create(kSize);
    openChannel();
    // Type 2 with code 0x80 is the media error "write fault", and the log must give that text
    // instead of numbers.
    answer(completion(4, drel_status_make(2, 0x80)), kSize);
    drel_sqe cmd{};
    EXPECT_EQ(drel_cmd_exec(&handle, &cmd, sizeof cmd, nullptr, 0), EIO);
    EXPECT_EQ(errno, EIO);
    EXPECT_THAT(lines(), ElementsAre("cmd failed: write fault"));
    drel_fini(&handle);
}

TEST_F(Channel, WrongQueueIdFailsBeforeTheCommandIdIsCompared)
{
    create(kSize);
    openChannel();
    // Both ids are wrong here, 6 where 4 is due and queue 1 where 0 is due. Only the queue is
    // reported, which fixes the order of the checks.
    answer(completion(/*cid*/ 6, 0, /*sqid*/ 1), kSize);
    drel_sqe cmd{};
    EXPECT_EQ(drel_cmd_exec(&handle, &cmd, sizeof cmd, nullptr, 0), EBADMSG);
    // The second line gives the text of the completion's status, which is 0, although the call
    // fails for the wrong queue.
    EXPECT_THAT(lines(), ElementsAre("bad ioe_sqid: 1 != 0", "cmd failed: command succeeded"));

    capture.clear();
    // The failed command used up id 4, so this one gets 5. With the queue right, the command id is
    // now what fails.
    answer(completion(6), kSize);  // next command carries CID 5
    EXPECT_EQ(drel_cmd_exec(&handle, &cmd, sizeof cmd, nullptr, 0), EILSEQ);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_THAT(lines(), ElementsAre("bad ioe_cid: 6 != 5", "cmd failed: command succeeded"));
    drel_fini(&handle);
}

TEST_F(Channel, FailureBeforeAnyCompletionIsNotReportedAsSuccess)
{
    create(kSize);
    openChannel();
    drel_sqe cmd{};
    cmd.opcode = 0x01;  // data to the device
    // The data is as long as the whole file, so sending fails and no completion is read. The log
    // must say so, and not take an empty completion for a status of success.
    std::vector<uint8_t> data(kSize, 1);
    EXPECT_EQ(drel_cmd_exec(&handle, &cmd, sizeof cmd, data.data(), data.size()), EOVERFLOW);
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "failed to send cmd");
    EXPECT_THAT(logged[1], HasSubstr("cmd failed: no completion"));
    EXPECT_THAT(logged[1], ::testing::Not(HasSubstr("command succeeded")));
    drel_fini(&handle);
}

TEST_F(Channel, ShortResponseIsAnErrorWithoutRetry)
{
    create(kSize);
    openChannel();
    // Moving the response offset to 61440 makes the read end at the end of the file after 4096
    // bytes.
    handle.dh_rxoff = kSize - 4096;  // only 4096 bytes left to read of the 16384 asked
    int pauses = 0;
    // drel_pause is a plain function pointer, so its replacement cannot capture. The static
    // pointer leads it to the local counter.
    static int* counter;
    counter = &pauses;
    auto saved = drel_pause;
    drel_pause = [](unsigned) { ++*counter; };
    drel_sqe cmd{};
    EXPECT_EQ(drel_cmd_exec(&handle, &cmd, sizeof cmd, nullptr, 0), EIO);
    drel_pause = saved;
    // A short read is final. Only a read that fails outright is tried again, as the next test
    // shows.
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(lines().front(), "failed to recv err");
    drel_fini(&handle);
}

TEST_F(Channel, FailingReadsAreTriedEightTimesWithAPauseAfterEach)
{
    create(kSize);
    openChannel();
    // A descriptor that can write the capsule but not read the response.
    const int writeOnly = ::open(file().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);
    // Kept so that the real descriptor can go back into the handle before drel_fini uses it.
    const int readWrite = handle.dh_fd;
    handle.dh_fd = writeOnly;
    static std::vector<unsigned>* pauses;
    std::vector<unsigned> seen;
    pauses = &seen;
    auto saved = drel_pause;
    drel_pause = [](unsigned seconds) { pauses->push_back(seconds); };
    drel_sqe cmd{};
    EXPECT_EQ(drel_cmd_exec(&handle, &cmd, sizeof cmd, nullptr, 0), EBADF);
    drel_pause = saved;
    // Eight pauses of one second, so the last failed attempt is followed by a pause as well.
    EXPECT_EQ(seen, std::vector<unsigned>(8, 1));
    EXPECT_EQ(lines().front(), "failed to recv err");
    handle.dh_fd = readWrite;
    ::close(writeOnly);
    drel_fini(&handle);
}

}  // namespace
