// The device's container: the space and format records it is made from, what the creation
// command carries, its failures, the key backup that follows the return, and a failed format
// that takes the container away again. The format script runs the stand-in's disk tool.
#include "ProvisioningFixture.h"

#include "support/NoDisconnects.h"
#include "foundation/DisplayNames.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogSpace.h"

#include "platform/dispatch/Dispatch.h"
#include "support/ProcessEventsUntil.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstring>

using nlohmann::json;
using quiven::DriverError;
using Case = quiven::ProvisioningServiceError::Case;

namespace {

// A user interface that records the key backups asked of it, and whether the operation that
// asked had returned by then.
class BackupRecorder : public quiven::test::NoDisconnects {
public:
    struct Backup {
        std::string fguid;
        std::optional<std::string> nguid, password;
        bool inheritedOnly;
        bool afterReturn;
    };
    void passwordEntryNeeded(quiven::StoragePasswordState, const std::string&, const std::string&, bool,
                             PasswordCompletion) override
    {
    }
    void faultsReported(const std::string&, const std::optional<quiven::FaultDictionary>&) override {}
    void backupContainerKeys(const std::string& fguid, const std::optional<std::string>& nguid,
                             const std::optional<std::string>& password, bool inheritedOnly,
                             std::function<void()> completion) override
    {
        // The value of returned is copied at the moment of the call, so a later change of the flag
        // by createMarkingReturn() does not alter a backup already recorded.
        backups.push_back({fguid, nguid, password, inheritedOnly, returned});
        // Completing here, before the method returns, releases whoever waits for the backup
        // without another turn of the event loop.
        completion();
    }
    std::vector<Backup> backups;
    bool returned = false;
};

// The creation command as the stand-in received it: the Identify Namespace record with the
// document behind it.
struct Creation {
    // NSZE, the first eight bytes of the record: a count of blocks, not bytes. The tests multiply
    // it by the block size before they compare it with a space maximum.
    uint64_t nsze = 0;
    uint8_t flbas = 0;
    json doc;
};

class Container : public ProvisioningFixture {
protected:
    void SetUp() override
    {
#ifndef QUIVEN_SIM_TOOL
        // GTEST_SKIP returns from SetUp(), so without the tool the base set-up below is not
        // reached and the test body does not run.
        GTEST_SKIP() << "the stand-in's disk tool is not built here";
#endif
        ProvisioningFixture::SetUp();
        // This has to follow the base set-up, because client is dereferenced here.
        client->setUiDelegate(ui);
    }
    // Runs the operation to its end, marks the return, then lets the main queue run what was
    // queued on it before.
    Result create(const std::string& fguid, std::optional<std::string> password)
    {
        // The task is awaited to its end before the queue is drained. A backup queued on the main
        // queue during the operation has therefore run by the time the caller looks at
        // ui->backups.
        auto result = await(createMarkingReturn(fguid, std::move(password)));
        drainMainQueue();
        return result;
    }
    // The arguments are taken by value because the coroutine may be suspended inside
    // createContainer(), and references to a caller's temporaries could dangle by then.
    QCoro::Task<Result> createMarkingReturn(std::string fguid, std::optional<std::string> password)
    {
        // Cleared on each run, so that a second create() in one test does not start with the mark
        // of the first.
        ui->returned = false;
        auto result = co_await service->createContainer(std::move(fguid), std::move(password));
        // Reached only once createContainer() has finished. A backup asked for from inside the
        // operation is recorded with afterReturn false, one that runs later with true.
        ui->returned = true;
        co_return result;
    }
    // Queues a marker block and turns the event loop until it has run; blocks queued earlier on
    // the main queue come before it. The marker writes to a local by reference, so the loop must
    // not be left before it has run. The 50 is the longest time in milliseconds that one turn may
    // spend.
    static void drainMainQueue()
    {
        bool ran = false;
        platform::dispatch::Queue::main().async([&ran] { ran = true; });
        while (!ran)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Picks the container creations out of the requests recorded so far and decodes each, in the
    // order received. Clearing the recorded requests also clears what this returns.
    std::vector<Creation> creations() const
    {
        std::vector<Creation> out;
        for (const auto& r : harness->requests().all()) {
            // Opcode 0x0D is NVMe's Namespace Management, which also deletes, so the selector has
            // to be 0 for a creation. The size check keeps the reads below, at offset 26 and from
            // 384 up to 4096, inside the buffer.
            if (r.opcode != 0x0D || r.cdw[0] != 0 || r.data.size() < 4096)
                continue;
            Creation c;
            // Copied rather than read through a cast pointer, since the byte buffer need not be
            // aligned for a 64-bit integer.
            std::memcpy(&c.nsze, r.data.data(), sizeof c.nsze);
            c.flbas = r.data[26];
            const char* doc = reinterpret_cast<const char*>(r.data.data() + 384);
            // The document ends at its first zero byte or, failing that, at the end of the record,
            // 4096 - 384 = 3712 bytes on. With exceptions switched off, a malformed document gives
            // a discarded value instead of ending the test here.
            c.doc = json::parse(std::string(doc, strnlen(doc, 4096 - 384)), nullptr, false);
            out.push_back(std::move(c));
        }
        return out;
    }
    size_t containers(const std::string& fguid) { return deviceState(fguid)["namespaces"].size(); }

    std::shared_ptr<BackupRecorder> ui = std::make_shared<BackupRecorder>();
};

// The parameter pairs the LBADS of the device's first format with the block size in bytes that
// should follow from it.
class ContainerOfFormats : public Container, public ::testing::WithParamInterface<std::pair<int, uint64_t>> {
protected:
    // This replaces Container::SetUp() instead of calling it, as setUpWith() does the set-up with
    // an edited device state. The skip and the delegate therefore have to be repeated here.
    void SetUp() override
    {
#ifndef QUIVEN_SIM_TOOL
        GTEST_SKIP() << "the stand-in's disk tool is not built here";
#endif
        setUpWith([](json& s) {
            // Only the first format varies. With 12 the list is 12, 9, 12, so taking the second
            // would show; with 9 it is 9, 9, 12, so taking the last would. The lambda needs no
            // capture because GetParam() is static.
            s["devices"][0]["lbaFormats"] = {{{"lbads", GetParam().first}}, {{"lbads", 9}}, {{"lbads", 12}}};
        });
        client->setUiDelegate(ui);
    }
};

// A device whose password the quick set-up chose: the container inherits it.
class ContainerOfAProtectedDevice : public Container {
protected:
    void SetUp() override
    {
#ifndef QUIVEN_SIM_TOOL
        GTEST_SKIP() << "the stand-in's disk tool is not built here";
#endif
        setUpWith([](json& s) { s["devices"][0]["password"] = "Quick-s3cret"; });
        client->setUiDelegate(ui);
    }
};

// A device whose first LBA format has blocks too large for 64 bits (LBADS 64), and no containers.
class ContainerOfAnUnholdableFormat : public Container {
protected:
    // There is no skip here, unlike in the other set-ups: the creation is refused before any
    // formatting, so the disk tool is not needed.
    void SetUp() override
    {
        setUpWith([](json& s) {
            s["devices"][0]["lbaFormats"] = {{{"lbads", 64}}, {{"lbads", 9}}, {{"lbads", 12}}};
            s["devices"][0]["namespaces"] = json::array();
        });
        client->setUiDelegate(ui);
    }
};

// The disk tool refuses a volume name with "/", and the device's name becomes the volume's.
class ContainerOfAnOddName : public Container {
protected:
    void SetUp() override
    {
#ifndef QUIVEN_SIM_TOOL
        GTEST_SKIP() << "the stand-in's disk tool is not built here";
#endif
        setUpWith([](json& s) { s["devices"][0]["name"] = "Lab/1"; });
        client->setUiDelegate(ui);
    }
};

}  // namespace

TEST_F(ContainerOfAProtectedDevice, AllTheRaid6SpaceUnderTheDevicesNameThenTheBackupWithThePassword)
{
    // The space record, the name and the container count are read before the creation, so the
    // expectations rest on the state the service started from.
    const auto space = client->getSpaceInfoForDevice(dorvex);
    // More than one maximum is required, otherwise a match with the first would not show that a
    // choice was made.
    ASSERT_TRUE(space && space->lfmax && space->lfmax->size() > 1);
    const std::string name = quiven::deviceName(client->getHWConfForDevice(dorvex), client->getFWInfoForDevice(dorvex), dorvex);
    const size_t before = containers(dorvex);

    auto created = create(dorvex, "Quick-s3cret");
    ASSERT_TRUE(created) << refusalText(created);
    auto made = creations();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].flbas, 0) << "the RAID-6 layout";
    // As an example, a maximum of 4294967296 bytes must arrive as 1048576 blocks. The equality
    // also fails if the division left a remainder.
    EXPECT_EQ(made[0].nsze * 4096, uint64_t((*space->lfmax)[0])) << "the first maximum, in blocks of 4096";
    EXPECT_EQ(made[0].doc["name"], name);
    // The same state is expected in the test below, where no password is given, so it does not
    // depend on whether one was passed.
    EXPECT_EQ(made[0].doc["password_state"], 2);
    EXPECT_FALSE(made[0].doc.contains("projid"));
    EXPECT_EQ(containers(dorvex), before + 1);
    EXPECT_TRUE(logged("apfsi " + name)) << "formatted as APFS under the same name";

    ASSERT_EQ(ui->backups.size(), 1u);
    const auto& b = ui->backups[0];
    EXPECT_TRUE(b.afterReturn);
    EXPECT_EQ(b.fguid, dorvex);
    EXPECT_EQ(b.password, "Quick-s3cret");
    EXPECT_TRUE(b.inheritedOnly) << "the container inherits the device's password: its keys open as the device's";
    // The container named in the backup must be one the client lists for this device. Both
    // optionals are asserted before they are dereferenced.
    const auto guids = client->getContainerGUIDsForDevice(dorvex);
    ASSERT_TRUE(guids && b.nguid);
    EXPECT_NE(std::find(guids->begin(), guids->end(), *b.nguid), guids->end());
}

TEST_F(Container, ABasicSetUpHasNoPasswordAndBacksUpWithNone)
{
    ASSERT_TRUE(create(dorvex, std::nullopt));
    auto made = creations();
    ASSERT_EQ(made.size(), 1u);
    // Either an absent password or an empty one passes. The contains() test has to come first,
    // because get<std::string>() would throw on the null that a missing member gives.
    EXPECT_FALSE(made[0].doc.contains("password") && !made[0].doc["password"].get<std::string>().empty());
    EXPECT_EQ(made[0].doc["password_state"], 2);
    ASSERT_EQ(ui->backups.size(), 1u);
    EXPECT_EQ(ui->backups[0].password, std::nullopt);
}

TEST_F(Container, WithoutASpaceRecordNothingIsAskedOrSent)
{
    // The missing space record is reported before the driver client gets to report the unknown
    // device, hence a service error and not deviceDNE.
    auto failed = create(kUnknown, std::nullopt);
    ASSERT_TRUE(serviceError(failed));
    EXPECT_EQ(serviceError(failed)->kind(), Case::spaceError);
    EXPECT_EQ(failed.error().localizedDescription(), "No space information for selected format");
    EXPECT_EQ(deviceCommands(), 0u);
    EXPECT_TRUE(ui->backups.empty());
}

TEST_F(ContainerOfAnOddName, AFailedFormatIsReportedAsSuchAndTakesTheContainerAway)
{
    const std::string name = quiven::deviceName(client->getHWConfForDevice(dorvex), client->getFWInfoForDevice(dorvex), dorvex);
    // If the name came back altered, without its "/", the disk tool could accept it and the
    // failure under test would not happen.
    ASSERT_EQ(name, "Lab/1");
    const size_t before = containers(dorvex);

    auto failed = create(dorvex, std::nullopt);
    ASSERT_TRUE(serviceError(failed)) << refusalText(failed);
    EXPECT_EQ(serviceError(failed)->kind(), Case::containerError);
    EXPECT_EQ(failed.error().localizedDescription(), "Failed to create container: The container could not be formatted.");
    // One creation sent, together with an unchanged count below, shows that the container existed
    // and was removed again, not that it was refused at the start.
    EXPECT_EQ(creations().size(), 1u);
    EXPECT_EQ(containers(dorvex), before) << "the unformatted container was deleted";
    EXPECT_TRUE(ui->backups.empty());
}

TEST_P(ContainerOfFormats, TheBlockSizeIsTwoToTheFirstFormatsLbads)
{
    const auto [lbads, blockSize] = GetParam();
    const auto space = client->getSpaceInfoForDevice(dorvex);
    ASSERT_TRUE(space && space->lfmax);
    ASSERT_TRUE(create(dorvex, std::nullopt));
    auto made = creations();
    ASSERT_EQ(made.size(), 1u);
    // Multiplying back avoids a rounded division in the test. For the same maximum, LBADS 9 must
    // give eight times as many blocks as LBADS 12.
    EXPECT_EQ(made[0].nsze * blockSize, uint64_t((*space->lfmax)[0])) << "LBADS " << lbads;
}

INSTANTIATE_TEST_SUITE_P(Lbads, ContainerOfFormats,
                         ::testing::Values(std::pair<int, uint64_t>{9, 512}, std::pair<int, uint64_t>{12, 4096}));

TEST_F(Container, WithoutLBAFormatsItIsTheDriverClientsMissingFormats)
{
    // The device comes again, and its Identify read of the formats fails.
    harness->control({{"op", "unplug"}, {"device", dorvex}});
    // The client must have dropped the device before it is plugged in again, or the waits below
    // could be met by what it still held from the first attach.
    ASSERT_TRUE(eventually([&] { return !client->connectedDevicesPrivate().count(dorvex); }));
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", dorvex}, {"opcode", 6}});
    harness->control({{"op", "plug"}, {"device", dorvex}});
    ASSERT_TRUE(eventually([&] { return logged("addPort: failed to get ctlr LBA formats"); }));
    // The space record has to be there, otherwise create() would end in spaceError, as for an
    // unknown device, and the missing formats would not be reached.
    ASSERT_TRUE(quiven::test::processEventsUntil([&] { return client->getSpaceInfoForDevice(dorvex).has_value(); }));
    ASSERT_FALSE(client->getLBAFormatsForDevice(dorvex));
    // Drops the commands of the new attach, so that the count of 0 below covers create() alone.
    harness->requests().clear();

    auto failed = create(dorvex, std::nullopt);
    ASSERT_TRUE(driverError(failed)) << refusalText(failed);
    EXPECT_EQ(*driverError(failed), DriverError::missingFormats) << "not wrapped";
    EXPECT_EQ(failed.error().localizedDescription(), "Failed to retrieve device configuration formats.");
    EXPECT_EQ(deviceCommands(), 0u);
}

TEST_F(ContainerOfAnUnholdableFormat, IsRefusedBeforeAnythingIsCreated)
{
    // LBADS sits in bits 16 to 23 of the format word, and the shift binds tighter than the mask:
    // 64 is 0x40, so the word holds 0x400000 there.
    ASSERT_EQ(client->getLBAFormatsForDevice(dorvex).value().at(0) >> 16 & 0xFF, 64u);
    // The maximum is present although it is 0, so the missing-record case does not apply and the
    // refusal below comes from the format.
    EXPECT_EQ(client->getSpaceInfoForDevice(dorvex).value().lfmax.value().at(0), 0) << "no room in such blocks";
    auto failed = create(dorvex, std::nullopt);
    ASSERT_TRUE(driverError(failed)) << refusalText(failed);
    EXPECT_EQ(*driverError(failed), DriverError::missingFormats);
    EXPECT_EQ(deviceCommands(), 0u);
    EXPECT_TRUE(ui->backups.empty());
}
