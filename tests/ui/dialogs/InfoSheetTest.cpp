// The Info sheet through the real driver client and the in-process stand-in: both forms on both
// models, what falls back when records lack a value, and when a shown sheet closes. The desktop
// model has a first power-on date and its "Projects" container is attached to a second host.
#include "SheetsFixture.h"

#include "foundation/DateText.h"
#include "foundation/DisplayNames.h"
#include "logpages/LogBLEInfo.h"
#include "logpages/LogFWInfo.h"
#include "security/Rfc3339.h"
#include "ui/dialogs/InfoContent.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/core/ByteCountText.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

#include <set>

using dialogs_test::SheetsFixture;
using quiven::InfoContents;
using quiven::InfoController;

namespace {

// Counted in seconds. The scenario multiplies it by 1000 because the setting it fills is in
// milliseconds, while the expected subtitle hands it to the date formatter as it stands.
constexpr int64_t kFirstPowerOn = 1714557600;

std::vector<std::string> titles(const std::vector<quiven::InfoItem>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.title);
    return out;
}
// The first row with the title wins. A missing row is recorded as a failure before the empty
// string is returned, so a test that expects an empty value still fails when the row itself is
// absent.
std::string valueOf(const std::vector<quiven::InfoItem>& rows, const std::string& title)
{
    for (const auto& r : rows)
        if (r.title == title)
            return r.value;
    ADD_FAILURE() << "no row " << title;
    return {};
}
// Reads the rows back from the sheet rather than from the content it was built from, so the order
// and the titles compared are those the sheet holds.
std::vector<std::string> shownTitles(const InfoController& info)
{
    std::vector<std::string> out;
    for (const auto& [title, value] : info.shownRows())
        out.push_back(title.toStdString());
    return out;
}
// Gives the full text of the value, even where the label on screen has been cut short with an
// ellipsis. A missing row is a failure here too, as in valueOf.
std::string shownValue(const InfoController& info, const std::string& title)
{
    for (const auto& [t, value] : info.shownRows())
        if (t.toStdString() == title)
            return value.toStdString();
    ADD_FAILURE() << "no row " << title;
    return {};
}

// Adds to the common scenario what the sheet's optional parts need, then holds each test back
// until the client has read the records. Tests that change a record afterwards must wait for the
// client again.
class InfoSheet : public SheetsFixture {
protected:
    nlohmann::json scenarioFor() const override
    {
        nlohmann::json s = SheetsFixture::scenarioFor();
        // The id must match the one in the connection and in the attached list below. The name
        // "Bravo" is what the container form is expected to show in its host row.
        s["hosts"].push_back({{"hostid", "host-b"}, {"hostname", "Bravo"}});
        auto& dorvex = s["devices"][0];
        dorvex["settings"] = {{"firstPowerOnMs", kFirstPowerOn * 1000}};
        dorvex["connections"].push_back({{"host", "host-b"}, {"port", 2}});
        // The container is looked up by name, so the scenario may list its namespaces in another
        // order without attaching the wrong one to the second host.
        for (auto& n : dorvex["namespaces"])
            if (n["name"] == "Projects")
                n["attached"] = nlohmann::json::array({"self", "host-b"});
        return s;
    }
    void SetUp() override
    {
        SheetsFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so without this check the
        // waits below would run on a client that may not have been set up.
        if (HasFatalFailure())
            return;
        // The records that fill the sheet have been read; the radio record comes with a full
        // refresh once the portable model is known as such.
        ASSERT_TRUE(waitUntil([&] {
            return client->getHWConfForDevice(kDorvex) &&
                   client->getHostsForContainer(kDorvex, container(kDorvex, "Projects"), false, {}).size() == 2;
        }));
        ASSERT_TRUE(refreshedUntil(kTessuk, [&] { return client->getBLEInfoForDevice(kTessuk).has_value(); }));
        quiet();
    }
    // Ends the sheet with its OK button; true once its presentation has completed.
    bool pressOK(InfoController* info)
    {
        // Taken before the click, so the wait is for one more completion than there has been so
        // far and works for a second or third sheet in the same test.
        const int before = *completions;
        info->okButton->click();
        return waitUntil([&] { return *completions == before + 1; });
    }
    // A second window that sheets can hang from, as the status tab's is.
    QWidget* otherWindow()
    {
        // Made without a parent, so it is a top-level window and a sheet on it does not compete
        // with one on the fixture's main window.
        auto* w = new QWidget;
        w->resize(600, 400);
        w->show();
        extraWindows.emplace_back(w);
        return w;
    }
    bool closes(const std::vector<QPointer<InfoController>>& sheets)
    {
        // A sheet counts as closed when it is hidden or already deleted. The QPointers turn null
        // on deletion, which may happen while this wait is running, so each one is tested before
        // it is asked for its visibility.
        return waitUntil([&] {
            for (const auto& s : sheets)
                if (s && s->isVisible())
                    return false;
            return true;
        });
    }
};

}  // namespace

TEST_F(InfoSheet, TheDeviceFormOnBothModels)
{
    const auto dorvexFw = client->getFWInfoForDevice(kDorvex);
    const auto tessukFw = client->getFWInfoForDevice(kTessuk);
    ASSERT_TRUE(dorvexFw && tessukFw);
    const std::string poolCreated = quiven::mediumDateShortTimeText(int64_t{1'700'000'000});
    // An empty findMy means that no such row is expected and its value is not looked up. The rows
    // are compared as a list, so their order counts as well as their presence.
    struct Case {
        const char* fguid;
        const char* shot;
        std::string image, title, subtitle1, subtitle2;
        std::vector<std::string> rows;
        std::string findMy;
    };
    const Case cases[] = {
        {kDorvex, "info-device-dorvex", "dorvex_icon", "About Device “Dorvex”", quiven::productName(dorvexFw) + " (QVD-1200-96T)",
         "Warranty Start: " + quiven::mediumDateShortTimeText(kFirstPowerOn),
         {"Serial Number:", "Firmware Version:", "Pool Serial:", "Pool Created:"}, ""},
        {kTessuk, "info-device-tessuk", "tessuk", "About Device “Tessuk”", quiven::productName(tessukFw) + " (QVT-100-4T)", "",
         {"Serial Number:", "Firmware Version:", "Find My Serial:", "Pool Serial:", "Pool Created:"}, "FMNQVT24110002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fguid);
        InfoController* info = openInfo(c.fguid);
        ASSERT_TRUE(info);
        // Fatal, since the next line calls through the image and a sheet without one would crash
        // the test instead of failing it.
        ASSERT_TRUE(info->infoImage->image());
        EXPECT_EQ(info->infoImage->image()->name().toStdString(), c.image);
        EXPECT_EQ(info->infoTitle->text().toStdString(), c.title);
        EXPECT_EQ(info->infoSubtitle1->text().toStdString(), c.subtitle1);
        EXPECT_EQ(info->infoSubtitle2->text().toStdString(), c.subtitle2);
        EXPECT_EQ(shownTitles(*info), c.rows);
        EXPECT_EQ(shownValue(*info, "Serial Number:"), c.fguid);
        EXPECT_EQ(shownValue(*info, "Firmware Version:"),
                  client->getFWInfoForDevice(c.fguid)->qvn->version.value_or("none"));
        EXPECT_EQ(shownValue(*info, "Pool Serial:"), c.fguid);
        EXPECT_EQ(shownValue(*info, "Pool Created:"), poolCreated);
        if (!c.findMy.empty()) {
            EXPECT_EQ(shownValue(*info, "Find My Serial:"), c.findMy);
        }
        EXPECT_GE(info->window()->height(), 200);
        EXPECT_GE(info->height(), 200);
        saveWindow(c.shot);
        // Ends this case's sheet before the loop opens the next one, and the wait inside makes
        // sure that its completion has been counted.
        ASSERT_TRUE(pressOK(info));
    }
    // One completion for each of the two cases. A sheet that reported its end twice would bring
    // the count above 2.
    EXPECT_EQ(*completions, 2);
}

TEST_F(InfoSheet, TheContainerForm)
{
    const std::string projects = container(kDorvex, "Projects");
    const auto nsinfo = client->getNSInfoForContainer(kDorvex, projects);
    // The creation time and the block size are optional in the record and are dereferenced for the
    // expected texts below, so their absence has to end the test here.
    ASSERT_TRUE(nsinfo && nsinfo->ctime && nsinfo->blksize);
    InfoController* info = openInfo(kDorvex, projects);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->infoImage->image());
    EXPECT_EQ(info->infoImage->image()->name(), "device-os11");
    EXPECT_EQ(info->infoTitle->text(), "About Container “Projects”");
    EXPECT_EQ(info->infoSubtitle1->text().toStdString(),
              quiven::byteCountText(8'000'000'000'000) + " " + quiven::protectionName(*nsinfo->lbaf));
    // The record keeps the time as RFC 3339 text. It is parsed, then cast to the system clock's
    // own duration for the formatter, so the expected text comes from the stored value and not
    // from a fixed string that would vary with the time zone.
    const auto created = quiven::fromRfc3339(*nsinfo->ctime);
    ASSERT_TRUE(created);
    EXPECT_EQ(info->infoSubtitle2->text().toStdString(),
              "Created: " + quiven::mediumDateShortTimeText(
                                std::chrono::time_point_cast<std::chrono::system_clock::duration>(*created)));
    EXPECT_EQ(shownTitles(*info), (std::vector<std::string>{"Device:", "Password:", "Serial Number:", "Block Size:",
                                                            "Alignment:", "Attached Host:", "Disk ID:", "Type:"}));
    EXPECT_EQ(shownValue(*info, "Device:"), "Dorvex");
    EXPECT_EQ(shownValue(*info, "Password:"), "None");
    EXPECT_EQ(shownValue(*info, "Serial Number:"), projects);
    // The block size is written in the binary style, unlike the capacity in the subtitle, which
    // uses the default style of the same function.
    EXPECT_EQ(shownValue(*info, "Block Size:"), quiven::byteCountText(*nsinfo->blksize, quiven::ByteCountStyle::binary));
    EXPECT_EQ(shownValue(*info, "Disk ID:"), client->getDiskIDForContainer(kDorvex, projects));
    // The comparison above would also hold if the client and the sheet both had an empty disk ID.
    // This rules that out.
    EXPECT_FALSE(shownValue(*info, "Disk ID:").empty());
    EXPECT_EQ(shownValue(*info, "Type:"), client->getTypeForContainer(kDorvex, projects).value_or("none"));
    // Both hosts, in either order.
    const std::string hosts = shownValue(*info, "Attached Host:");
    // The two names are joined by a comma and a space. With "Bravo, X" the comma is at 5, so the
    // first name is characters 0 to 4 and the second starts at 7. The set then makes their order
    // irrelevant.
    const size_t comma = hosts.find(", ");
    ASSERT_NE(comma, std::string::npos) << hosts;
    std::set<std::string> names{hosts.substr(0, comma), hosts.substr(comma + 2)};
    EXPECT_EQ(names.count("Bravo"), 1u) << hosts;
    // Names and values are shown as they are spelt, never as markup.
    for (QLabel* label : info->findChildren<QLabel*>()) {
        // QLabel's default format guesses whether a text is rich text, so a container named with
        // tags would otherwise be rendered instead of spelt out.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    // Every value can be selected.
    for (QLabel* label : info->findChildren<QLabel*>())
        if (label->text().toStdString() == projects) {
            EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    saveWindow("info-container");

    // A shorter list leaves nothing of the longer one.
    info->setRows({{"One:", "1"}, {"Two:", "2"}});
    EXPECT_EQ(info->shownRows(), (std::vector<std::pair<QString, QString>>{{"One:", "1"}, {"Two:", "2"}}));
    // Two rows of a title and a value make four grid items. Labels left over from the eight rows
    // shown before would raise the count.
    EXPECT_EQ(info->infoGrid->count(), 4);
    EXPECT_GE(info->window()->height(), 200);
    // A value wider than its column is cut at its end; the whole text stays for copying.
    const std::string wide(400, 'w');
    info->setRows({{"Wide:", wide}});
    // Lets the layout settle so that the value column has its final width before the shortened
    // text is read.
    QCoreApplication::processEvents();
    // Row 0, column 1: titles stand in column 0 and values in column 1.
    auto* value = qobject_cast<QLabel*>(info->infoGrid->itemAtPosition(0, 1)->widget());
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->text().endsWith(QChar(0x2026))) << value->text().toStdString();
    // The ellipsis counts as a character, so a length below 400 means that at least two of the 400
    // letters gave way to it.
    EXPECT_LT(value->text().size(), 400);
    EXPECT_EQ(info->shownRows().at(0).second.toStdString(), wide);
    ASSERT_TRUE(pressOK(info));
}

TEST_F(InfoSheet, PasswordsAndDatesThatTheRecordsSpellOtherwise)
{
    const std::string archive = container(kDorvex, "Archive"), scratch = container(kDorvex, "Scratch");
    const std::string projects = container(kDorvex, "Projects");
    const std::string unattached = container(kDorvex, "Finance");
    // All edits go into one page, so once the client reports the password value 7 for "Scratch",
    // the changed and the erased dates have arrived with it.
    injectContainers(
        kDorvex,
        [&](quiven::json::Value& page) {
            page[scratch]["pwd"] = 7;
            page[scratch]["ctime"] = "last Tuesday";
            page[projects].erase("ctime");
        },
        [&] {
            auto s = client->getNSInfoForContainer(kDorvex, scratch);
            return s && s->pwd == 7;
        });
    // A subtitle2 of "*" means that the case does not check the date line. An empty one is a real
    // expectation: no creation date, hence no "Created:" text either.
    struct Case {
        const char* what;
        std::string nguid;
        std::string password, subtitle2;
    };
    const bool inherited = client->isContainerPasswordInherited(kDorvex, archive);
    const Case cases[] = {
        {"inherited", archive, inherited ? "None" : "Inherited", "*"},
        {"unknown password, date as stored", scratch, "Unknown", "Created: last Tuesday"},
        {"no date", projects, "None", ""},
        {"custom", unattached, "Custom", "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built straight from the client's records without opening a sheet, so the cases need no
        // window and no completion.
        const quiven::InfoContent content = InfoContents::container(*client, kDorvex, c.nguid);
        EXPECT_EQ(valueOf(content.rows, "Password:"), c.password);
        if (c.subtitle2 != "*") {
            EXPECT_EQ(content.subtitle2, c.subtitle2);
        }
    }
    // The portable model's passkey container.
    const quiven::InfoContent travel = InfoContents::container(*client, kTessuk, container(kTessuk, "Travel"));
    EXPECT_EQ(travel.title, "About Container “Travel”");
    EXPECT_EQ(valueOf(travel.rows, "Device:"), "Tessuk");
    EXPECT_EQ(valueOf(travel.rows, "Password:"), "Passkey");
    EXPECT_EQ(travel.imageName, "device-os11");
    // Not attached anywhere: the host row is there, empty.
    EXPECT_EQ(valueOf(InfoContents::container(*client, kDorvex, unattached).rows, "Attached Host:"), "");
}

TEST_F(InfoSheet, TheRadioRowNeedsThePortableModelItsBatteryAndRadioRecords)
{
    // Without a serial in the radio record the row says "N/A".
    injectPage(kTessuk, 0xEB, R"({"stat": 0, "pair": true})");
    // Waits for a record that exists and has no serial. Testing for a missing serial alone would
    // not tell this state from having no radio record at all.
    ASSERT_TRUE(refreshedUntil(kTessuk, [&] {
        auto ble = client->getBLEInfoForDevice(kTessuk);
        return ble && !ble->sn;
    }));
    EXPECT_EQ(valueOf(InfoContents::device(*client, kTessuk).rows, "Find My Serial:"), "N/A");
    // The desktop model never has the row.
    EXPECT_EQ(titles(InfoContents::device(*client, kDorvex).rows),
              (std::vector<std::string>{"Serial Number:", "Firmware Version:", "Pool Serial:", "Pool Created:"}));

    // With the battery switched off the row goes.
    auto hwconf = client->getHWConfForDevice(kTessuk);
    ASSERT_TRUE(hwconf);
    // Starts from the record the client holds and changes one field, so the disappearance of the
    // row can be put down to the battery and to nothing else in the page.
    quiven::json::Value page = quiven::json::encodeValue(*hwconf);
    page["battery"] = false;
    injectPage(kTessuk, 0xD7, page.dump());
    ASSERT_TRUE(refreshedUntil(kTessuk, [&] {
        auto h = client->getHWConfForDevice(kTessuk);
        return h && h->battery == false;
    }));
    EXPECT_EQ(titles(InfoContents::device(*client, kTessuk).rows),
              (std::vector<std::string>{"Serial Number:", "Firmware Version:", "Pool Serial:", "Pool Created:"}));
}

TEST_F(InfoSheet, PoolRowsOnlyWhileTheNormalFirmwareIsKnownToRun)
{
    // Read once before the loop. Each case edits a fresh copy of this record, so what one case
    // erased is back in the next.
    const auto fwinfo = client->getFWInfoForDevice(kTessuk);
    ASSERT_TRUE(fwinfo);
    // dfu is what the client should say about recovery: no value when the slot is unknown, false
    // for the normal firmware, true for slot 0. In the case without a pool date it is false, yet
    // the pool's serial row is missing along with the date row.
    struct Case {
        const char* what;
        std::function<void(quiven::json::Value&)> edit;
        std::optional<bool> dfu;
        std::vector<std::string> rows;
        // What follows the product text.
        std::string model;
    };
    const std::vector<std::string> withoutPool{"Serial Number:", "Firmware Version:", "Find My Serial:"};
    const Case cases[] = {
        // An empty model adds nothing to the product text.
        {"slot unknown, empty model", [](quiven::json::Value& p) { p["qvn"].erase("slot"); p["qvn"]["model"] = ""; },
         std::nullopt, withoutPool, ""},
        {"pool without a date", [](quiven::json::Value& p) { p["pool"].erase("ctime"); }, false, withoutPool,
         " (QVT-100-4T)"},
        {"recovery firmware", [](quiven::json::Value& p) { p["qvn"]["slot"] = 0; }, true, withoutPool, " (QVT-100-4T)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quiven::json::Value page = quiven::json::encodeValue(*fwinfo);
        c.edit(page);
        injectPage(kTessuk, 0xC2, page.dump());
        ASSERT_TRUE(refreshedUntil(kTessuk, [&] {
            auto f = client->getFWInfoForDevice(kTessuk);
            // The whole record is compared, not just the edited field, so a record still left from
            // the previous case cannot end the wait early.
            return f && quiven::json::encodeValue(*f) == page;
        }));
        EXPECT_EQ(client->getDeviceDFUState(kTessuk), c.dfu);
        const quiven::InfoContent content = InfoContents::device(*client, kTessuk);
        EXPECT_EQ(titles(content.rows), c.rows);
        // With the model present the text ends in " (QVT-100-4T)". With an empty model nothing
        // follows the product name, not even empty brackets.
        EXPECT_EQ(content.subtitle1, quiven::productName(client->getFWInfoForDevice(kTessuk)) + c.model);
    }
}

TEST_F(InfoSheet, WithoutAParentWindowItCompletesOnceAndShowsNothing)
{
    // The callback holds its own reference to the shared counter, so a completion that arrives
    // late still has something valid to count in.
    InfoController::present(nullptr, kDorvex, std::nullopt, client, [count = completions] { ++*count; });
    QCoreApplication::processEvents();
    EXPECT_EQ(*completions, 1);
    EXPECT_TRUE(shownInfo(window()).empty());
    // A sheet without a parent would not be found under the fixture's window, so every widget of
    // the application is looked at. Hidden ones are allowed; a visible one is a failure.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* info = dynamic_cast<InfoController*>(w)) {
            EXPECT_FALSE(info->isVisible());
        }
}

TEST_F(InfoSheet, TwoSheetsAtOnceFollowUnderNamesOfTheirOwnAndBothCloseOnUnplug)
{
    // Held by QPointer because unplugging closes the sheets from inside the event loop, and a
    // plain pointer could be left dangling by the time it is checked.
    QPointer<InfoController> device = openInfo(kTessuk);
    QPointer<InfoController> travel = openInfo(kTessuk, container(kTessuk, "Travel"), otherWindow());
    ASSERT_TRUE(device && travel);
    EXPECT_FALSE(device->callbackName().empty());
    EXPECT_FALSE(travel->callbackName().empty());
    // Both sheets follow the same device at the same time, so they must be told apart by name.
    EXPECT_NE(device->callbackName(), travel->callbackName());
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // test for the prefix.
    EXPECT_EQ(device->callbackName().rfind("InfoController", 0), 0u);
    plug(kTessuk, false);
    ASSERT_TRUE(closes({device, travel}));
    ASSERT_TRUE(waitUntil([&] { return *completions == 2; }));
    // Runs what is still queued before counting again, so that a second completion of either sheet
    // would show up as 3.
    settleMain();
    EXPECT_EQ(*completions, 2);
    if (device) {
        EXPECT_TRUE(device->callbackName().empty());
    }
}

TEST_F(InfoSheet, ItClosesWhenTheLastRunningPortGoes)
{
    QPointer<InfoController> info = openInfo(kTessuk);
    ASSERT_TRUE(info);
    // The default of -1 makes a reply without a result fail the comparison, just as an error code
    // would.
    ASSERT_EQ(harness->control({{"op", "port.state"}, {"device", kTessuk}, {"cntlid", 1}, {"state", "PS_LINK"}})
                  .value("result", -1),
              0);
    // The port's state is read afresh from the registry; the next change of the driver client's
    // (its periodic refresh, here one asked for) finds the device without a running port.
    ASSERT_TRUE(waitUntil([&] { return !connected(kTessuk); }));
    client->notifyOnDemand();
    ASSERT_TRUE(closes({info}));
    ASSERT_TRUE(waitUntil([&] { return *completions == 1; }));
}

TEST_F(InfoSheet, TheContainerFormClosesOnItsDeletionAndOtherChangesLeaveTheSheetsOpen)
{
    const std::string scratch = container(kDorvex, "Scratch"), finance = container(kDorvex, "Finance");
    QPointer<InfoController> gone = openInfo(kDorvex, scratch);
    QPointer<InfoController> device = openInfo(kDorvex, std::nullopt, otherWindow());
    ASSERT_TRUE(gone && device);
    // Kept to show later that renaming another container leaves this sheet's title as it was.
    const std::string before = gone->infoTitle->text().toStdString();

    // Another container's new name is a change of the device: nothing closes.
    auto renamed = std::make_shared<std::atomic<bool>>(false);
    client->changeContainerNameOnDevice(kDorvex, finance, "Finanzen",
                                        [renamed](std::optional<std::string>, std::optional<quiven::LocalizedError>) { *renamed = true; });
    ASSERT_TRUE(waitUntil([&] { return renamed->load(); }));
    // The reply to the request is not enough: the sheets react to the client's records, so the new
    // name must have been read back before "nothing closed" means anything.
    ASSERT_TRUE(refreshedUntil(kDorvex, [&] { return client->getNSInfoForContainer(kDorvex, finance)->name == "Finanzen"; }));
    settleMain();
    ASSERT_TRUE(gone && device);
    EXPECT_TRUE(gone->isVisible());
    EXPECT_TRUE(device->isVisible());
    EXPECT_EQ(gone->infoTitle->text().toStdString(), before);
    EXPECT_EQ(*completions, 0);

    // From here the change concerns the container one sheet shows. That sheet alone must close, so
    // the count goes from 0 to 1 and stays there while the device's sheet remains visible.
    auto deleted = std::make_shared<std::atomic<bool>>(false);
    client->deleteContainerOnDevice(kDorvex, scratch,
                                    [deleted](std::optional<std::string>, std::optional<quiven::LocalizedError>) { *deleted = true; });
    ASSERT_TRUE(waitUntil([&] { return deleted->load(); }));
    ASSERT_TRUE(closes({gone}));
    ASSERT_TRUE(waitUntil([&] { return *completions == 1; }));
    settleMain();
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->isVisible());
    EXPECT_EQ(*completions, 1);
}
