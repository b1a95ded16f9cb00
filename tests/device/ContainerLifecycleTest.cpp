// A container's life on the device through the client: create gives the claimed disk after the
// refresh and hands the device each field of its record, attach maps a wrong password and
// missing key data and with force takes the container from another host, detach does nothing
// after a refused eject, terminate of an unattached container succeeds at once, terminate-all
// reports the failure that came last, a refused delete or terminate leaves the container idle,
// and namespace ids beyond 32 bits are refused before anything is sent.
#include "device/ContainerFixture.h"

#include "device/StorageError.h"
#include "platform/iokit/IOKit.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <future>
#include <regex>

using quiven::DriverError;
using quiven::StorageBusyState;
using quiven::StorageError;
namespace iok = platform::iokit;

namespace {

// The same text is the Locked container's password in the model and the needle in the log search,
// so a change here keeps both in step. It needs to stay unlike ordinary log text, or that search
// would match by accident.
constexpr const char* kPassword = "Tr0ub4dor&3";

class ContainerLifecycle : public ContainerFixture {
protected:
    void SetUp() override
    {
        // Each container stands for one starting point: Alpha is attached here with an idle
        // volume, Beta has a busy volume that makes an unforced eject fail, Locked is protected
        // and held by another host, and Plain is attached nowhere. Tests look them up by these
        // names, and changing one entry changes what several tests prove.
        startContainers(
            {{{"name", "Alpha"}, {"size", 1000000000000}, {"attached", {"self"}},
              {"volumes", {{{"name", "Alpha"}, {"kind", "apfs"}}}}},
             {{"name", "Beta"}, {"size", 1000000000000}, {"attached", {"self"}},
              {"volumes", {{{"name", "Held"}, {"kind", "apfs"}, {"busy", true}}}}},
             {{"name", "Locked"}, {"size", 1000000000000}, {"pwd", 1}, {"password", kPassword},
              {"attached", {"other"}}, {"volumes", {{{"name", "Locked"}, {"kind", "apfs"}}}}},
             {{"name", "Plain"}, {"size", 1000000000000}, {"attached", Json::array()}}},
            2, [](Json& s) {
                // Locked lists "other" as its holder, so a host with that id has to exist in the
                // scenario, and it gets its own connection on port 2 of the first device.
                s["hosts"].push_back({{"hostid", "other"}, {"hostname", "Other"}});
                s["devices"][0]["connections"].push_back({{"host", "other"}, {"port", 2}});
            });
    }
    StorageBusyState busy(const std::string& name)
    {
        auto d = device(name);
        // The state is read on the driver's queue, and setBusy writes it there too, so the test
        // thread does not race with completions that change it.
        return driver->onQueue([&] { return d->busyState(); });
    }
    // Plants a state directly, without a command, so that a test can tell afterwards whether a
    // command overwrote it.
    void setBusy(const std::string& name, StorageBusyState state)
    {
        auto d = device(name);
        driver->onQueue([&] { d->setBusyState(state); });
    }
    Heard<Text> attachLocked(const std::string& password, bool force = false)
    {
        // The guid, the password and force vary or matter here; the flag between password and
        // force stays false for all the attach tests that use this helper.
        return command([&](auto done) { client->attachContainer(guids.at("Locked"), password, false, force, done); });
    }
};

TEST_F(ContainerLifecycle, CreateGivesTheClaimedDiskOnceTheDeviceIsRefreshed)
{
    size_t refreshedFirst = 0;
    auto heard = command([&](auto done) {
        // No pwd is set, which is what the check for an empty password in the sent document relies
        // on. The capacity is 1 GiB, or 262144 blocks of 4096 bytes.
        client->createContainer({.capacity = 1ull << 30, .flbas = 0, .blksize = 4096, .name = "Fresh", .type = "apfsi"},
                                [&, done](Text bsd, Error error) {
                                    // The count has to be taken inside the completion, before
                                    // done: read after command() returns, it could include a
                                    // refresh that came later than the answer. done is captured by
                                    // copy because it is a parameter of the outer lambda, which
                                    // may have returned by then.
                                    refreshedFirst = driver->refreshesProcessed;
                                    done(std::move(bsd), std::move(error));
                                });
    });
    // The streamed message is evaluated only when the assertion fails, that is when there is an
    // error, so the dereference never meets an empty optional.
    ASSERT_FALSE(heard.error) << heard.error->localizedDescription();
    ASSERT_TRUE(heard.result);
    // regex_match has to cover the whole string, so a whole disk such as disk5 passes and a
    // partition such as disk5s1 does not.
    EXPECT_TRUE(std::regex_match(*heard.result, std::regex("disk[0-9]+"))) << *heard.result;
    EXPECT_TRUE(heard.onQueue);
    EXPECT_GE(refreshedFirst, 1u);
    EXPECT_TRUE(platform::diskarbitration::DADiskIsClaimed(disk(*heard.result)));
    // No password: the documents carry an empty one, not the device's.
    auto created = sent([](const sim::RequestRecord& r) { return r.opcode == 0x0D; });
    ASSERT_EQ(created.size(), 1u);
    // The document starts after 384 bytes of namespace data, so the record must be longer than
    // that before the pointer below steps past them.
    ASSERT_GT(created[0].data.size(), 384u);
    const std::string document(reinterpret_cast<const char*>(created[0].data.data()) + 384);  // after the namespace data
    EXPECT_NE(document.find("\"password\":\"\""), std::string::npos) << document;
    auto authenticated = sent(selector(5));
    ASSERT_EQ(authenticated.size(), 1u);
    EXPECT_NE(authenticated[0].text().find("\"is_device\":false"), std::string::npos) << authenticated[0].text();
}

// Each field of the record reaches the device as itself: the protection as the number the device
// keeps for it, the size, the layout, the name.
TEST_F(ContainerLifecycle, CreateHandsTheDeviceEachFieldOfTheRecord)
{
    using quiven::StoragePasswordState;
    // Each row pairs a password state with the number expected in the container's "pwd". Names and
    // sizes differ from row to row, so a value carried over from another row would show. Note that
    // the inherited state passes an empty string where the open one passes no password at all.
    const struct {
        StoragePasswordState state;
        std::optional<std::string> pwd;
        const char* name;
        int keptAs;
        uint64_t gib;
    } cases[] = {
        {StoragePasswordState::none, std::nullopt, "Open", 0, 1},
        {StoragePasswordState::custom, kPassword, "Own", 1, 2},
        {StoragePasswordState::inherited, std::string(), "Inherits", 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto heard = command([&](auto done) {
            client->createContainer({.capacity = c.gib << 30,
                                     .flbas = 0,
                                     .blksize = 4096,
                                     .pwd = c.pwd,
                                     .state = c.state,
                                     .name = c.name,
                                     .type = "apfsi"},
                                    done);
        });
        ASSERT_FALSE(heard.error) << heard.error->localizedDescription();
        const Json made = container(c.name);
        // container() gives null for a name the device does not have. Indexing a const null value
        // throws, so this check turns a missing container into a readable failure.
        ASSERT_TRUE(made.is_object());
        EXPECT_EQ(made["pwd"], c.keptAs);
        // The sizes also test the width: 2 << 30 is 2147483648, already one more than a signed
        // 32-bit integer holds, and 3 << 30 is 3221225472. gib is 64 bits wide, so the shift
        // itself loses nothing.
        EXPECT_EQ(made["size"], c.gib << 30);
        EXPECT_EQ(made["lbaf"], 0);
    }
}

TEST_F(ContainerLifecycle, AttachMapsAWrongPasswordAndMissingKeyData)
{
    auto wrong = attachLocked("not the password");
    ASSERT_TRUE(wrong.error);
    EXPECT_TRUE(wrong.error->is(DriverError::incorrectPassword)) << wrong.error->localizedDescription();
    EXPECT_EQ(busy("Locked"), StorageBusyState::idle);

    // This time the password is right, so the error can come only from the injected status. The
    // two failures must also leave different states: a wrong password goes back to idle so that
    // another can be tried, missing key data ends in donotretry.
    inject({{"type", "fail"}, {"status", nvmeStatus(7, 6)}});
    auto missing = attachLocked(kPassword);
    ASSERT_TRUE(missing.error);
    EXPECT_TRUE(missing.error->is(DriverError::missingKeyData)) << missing.error->localizedDescription();
    EXPECT_EQ(busy("Locked"), StorageBusyState::donotretry);
    // The password went to the device, never into the log.
    for (const auto& record : log.records())
        EXPECT_EQ(record.message.find(kPassword), std::string::npos) << record.message;
}

TEST_F(ContainerLifecycle, AttachWithForceTakesTheContainerFromAnotherHost)
{
    auto heard = attachLocked(kPassword, true);
    ASSERT_FALSE(heard.error) << heard.error->localizedDescription();
    EXPECT_EQ(busy("Locked"), StorageBusyState::idle);
    // Comparing the whole list shows that the other host was removed, not merely joined by this
    // one.
    EXPECT_EQ(container("Locked")["attached"], Json::array({iok::defaultHostId()}));
    auto locked = device("Locked");
    // The attach may complete before the disk has appeared on this host, so the media service is
    // waited for instead of checked once.
    EXPECT_TRUE(driver->waitFor([&] { return locked->mediaService() != 0; }));
}

TEST_F(ContainerLifecycle, DetachAfterARefusedEjectSendsNothing)
{
    // The planted state is not idle, so the check below notices if the refused detach resets it.
    setBusy("Beta", StorageBusyState::donotretry);
    // Anything recorded earlier would spoil the two checks that nothing was sent.
    harness->requests().clear();
    auto heard = command([&](auto done) { client->detachContainer(guids.at("Beta"), false, done); });
    ASSERT_TRUE(heard.error);
    // The error names the volume that refused, Held, and not its container, Beta.
    EXPECT_TRUE(heard.error->is(StorageError::unmountFailed("Held")));
    EXPECT_TRUE(logged("eject failed before detach: Failed to unmount volume \u201CHeld.\u201D"));
    EXPECT_EQ(busy("Beta"), StorageBusyState::donotretry);
    EXPECT_TRUE(sent(selector(7)).empty());
    // Opcode 0x15 is the NVMe Namespace Attachment command. With selector 7, which the terminate
    // tests below make fail, both ways of taking the container from the host are covered.
    EXPECT_TRUE(sent([](const sim::RequestRecord& r) { return r.opcode == 0x15; }).empty());
    EXPECT_EQ(container("Beta")["attached"].size(), 1u);
}

TEST_F(ContainerLifecycle, DetachAndDeleteEjectFirstThenSend)
{
    auto detached = command([&](auto done) { client->detachContainer(guids.at("Alpha"), false, done); });
    ASSERT_FALSE(detached.error) << detached.error->localizedDescription();
    EXPECT_EQ(busy("Alpha"), StorageBusyState::idle);
    EXPECT_TRUE(container("Alpha")["attached"].empty());

    // deleteContainer takes no force argument, yet Beta's busy volume, which stops an unforced
    // detach in the test above, must not stop it.
    auto deleted = command([&](auto done) { client->deleteContainer(guids.at("Beta"), done); });
    ASSERT_FALSE(deleted.error) << deleted.error->localizedDescription();  // forced: the busy volume goes
    EXPECT_TRUE(container("Beta").is_null());
}

TEST_F(ContainerLifecycle, ARefusedDeleteOrTerminateLeavesTheContainerIdle)
{
    // Opcode 0x0D is NVMe Namespace Management, which the create test sees as well. Failing it
    // refuses the delete itself, after the eject. Status 7/4 has no error of its own and comes
    // through as a connection error, unlike 7/6 in the attach test.
    inject({{"type", "fail"}, {"opcode", 0x0D}, {"status", nvmeStatus(7, 4)}});
    auto deleted = command([&](auto done) { client->deleteContainer(guids.at("Alpha"), done); });
    ASSERT_TRUE(deleted.error);
    EXPECT_TRUE(deleted.error->is(DriverError::connectionError(7, 4))) << deleted.error->localizedDescription();
    EXPECT_EQ(busy("Alpha"), StorageBusyState::idle);

    // The refused delete left Alpha in place, so the same container can be terminated here. The
    // error proves that the request went out, since an unattached container would have succeeded
    // without one.
    inject({{"type", "fail"}, {"selector", 7}, {"status", nvmeStatus(7, 4)}});
    auto terminated = command([&](auto done) { client->terminateContainer(guids.at("Alpha"), false, false, done); });
    ASSERT_TRUE(terminated.error);
    EXPECT_EQ(busy("Alpha"), StorageBusyState::idle);
}

TEST_F(ContainerLifecycle, TerminateOfAnUnattachedContainerSucceedsAtOnce)
{
    setBusy("Plain", StorageBusyState::attaching);
    auto heard = caller<Text>();
    // The call count is read in the same queue block as the call, so a completion that was merely
    // queued for later would not be counted yet. One call therefore means that terminateContainer
    // completed before it returned.
    bool atOnce = driver->onQueue([&] {
        client->terminateContainer(guids.at("Plain"), true, false, heard.completion<Text, Error>());
        return heard.calls() == 1;
    });
    EXPECT_TRUE(atOnce);
    EXPECT_FALSE(heard.wait().error);
    EXPECT_TRUE(harness->requests().all().empty());
    // Success at once must not pass through the state handling either: the planted attaching state
    // is still there, not idle.
    EXPECT_EQ(busy("Plain"), StorageBusyState::attaching);
}

TEST_F(ContainerLifecycle, TerminateAllReportsTheFailureThatCameLast)
{
    // The first terminate (in GUID order) fails late: its answer is held until the second's has
    // come back.
    inject({{"type", "hold"}, {"selector", 7}, {"status", nvmeStatus(7, 3)}});
    // The injections are used up in order: the first terminate takes the held 7/3 and the second
    // this immediate 7/4. Swapping the two lines would swap which failure arrives last.
    inject({{"type", "fail"}, {"selector", 7}, {"status", nvmeStatus(7, 4)}});
    auto heard = caller<bool>();
    driver->onQueue([&] { client->terminateAllContainers(heard.completion<Error>()); });
    const std::string second = fmt::format("containerOpDone(terminate): error 0x{:x}", nvmeStatus(7, 4));
    ASSERT_TRUE(driver->waitFor([&] { return logged(second); }));
    // The log line may be written in the middle of a queue block. This empty block runs after it,
    // so the second failure has been fully handled before the first is released.
    driver->onQueue([] {});
    // A count of one confirms that the first answer really was held; otherwise the order this test
    // depends on would not have happened.
    ASSERT_EQ(harness->control({{"op", "release"}}).value("released", 0), 1);
    auto result = heard.wait();
    ASSERT_TRUE(result.error);
    // 7/3 belongs to the terminate that was sent first but answered last, so arrival decides and
    // not the order of sending.
    EXPECT_TRUE(result.error->is(DriverError::connectionError(7, 3))) << result.error->localizedDescription();
}

TEST_F(ContainerLifecycle, NamespaceIdsBeyondThirtyTwoBitsAreRefused)
{
    // Cut to 32 bits, these would turn into 0 and 0xFFFFFFFF, and in NVMe the second addresses all
    // namespaces at once. That is why they must be refused and not narrowed.
    for (int64_t nsid : {int64_t{1} << 32, int64_t{-1}}) {
        auto d = device("Alpha");
        driver->onQueue([&] {
            auto record = d->nsInfo();
            record.nsid = nsid;
            d->setNsInfo(record);
        });
        const std::vector<std::function<void(const quiven::DeviceClient::TextCompletion&)>> commands = {
            [&](auto done) { client->deleteContainer(guids.at("Alpha"), done); },
            [&](auto done) { client->attachContainer(guids.at("Alpha"), std::nullopt, false, false, done); },
            [&](auto done) { client->detachContainer(guids.at("Alpha"), false, done); },
            [&](auto done) { client->importContainer(guids.at("Alpha"), done); },
            [&](auto done) { client->terminateContainer(guids.at("Alpha"), true, false, done); },
            [&](auto done) { client->ejectContainer(guids.at("Alpha"), false, done); },
            [&](auto done) { client->setContainerName(guids.at("Alpha"), "New", done); },
        };
        // The index in the message identifies the command that failed, from 0 for delete to 6 for
        // rename.
        for (size_t i = 0; i < commands.size(); ++i) {
            auto heard = command(commands[i]);
            ASSERT_TRUE(heard.error) << nsid << " #" << i;
            EXPECT_TRUE(heard.error->is(DriverError::containerDNE)) << nsid << " #" << i;
        }
    }
    EXPECT_TRUE(harness->requests().all().empty());
    // The refusal comes before the container is marked busy, so fourteen refused commands leave it
    // idle.
    EXPECT_EQ(busy("Alpha"), StorageBusyState::idle);
}

// The driver's terminate request names the container by GUID or by its disk's BSD name; one
// with no disk on this host has nothing to take away.
TEST_F(ContainerLifecycle, TheTerminateRequestNamesTheContainerByGuidOrDisk)
{
    const uint16_t cntlid = driver->onQueue([&] { return client->runningPort()->cntlid(); });
    const uint32_t con = driver->onQueue([&] { return client->connectHandle(); });
    // Turns the callback interface into a plain return value. The promise is a local whose address
    // travels as ctx, and get() blocks until the callback has set it, so it is still alive when
    // the callback uses it.
    auto terminate = [&](const std::string& name, uint32_t nsid) {
        std::promise<uint16_t> status;
        driver_cmd_terminate_container(
            con, cntlid, nsid, name.c_str(),
            [](void* ctx, uint32_t, uint16_t st) { static_cast<std::promise<uint16_t>*>(ctx)->set_value(st); }, &status);
        return status.get_future().get();
    };
    EXPECT_EQ(terminate(guids.at("Plain"), nsid("Plain")), 0);  // attached nowhere here: nothing to do
    // Both devices are looked up before the terminates, so their services can still be watched as
    // they go to 0.
    auto alpha = device("Alpha"), betaDevice = device("Beta");
    EXPECT_EQ(terminate(*alpha->bsdName(), nsid("Alpha")), 0);
    EXPECT_TRUE(driver->waitFor([&] { return alpha->storageService() == 0; }));
    std::string beta = guids.at("Beta");
    // The GUID is sent in lower case to show that the match ignores case. The unsigned char
    // parameter matters because tolower is undefined for negative values.
    std::transform(beta.begin(), beta.end(), beta.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(terminate(beta, nsid("Beta")), 0);
    EXPECT_TRUE(driver->waitFor([&] { return betaDevice->storageService() == 0; }));
    // The namespace id is a valid one, so the refusal shows that an unknown name is not made good
    // by the id.
    EXPECT_NE(terminate("disk999", nsid("Beta")), 0);
}

}  // namespace
