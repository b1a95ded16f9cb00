// The Label tab's update over the real driver client and the stand-in: the four grid writes and
// their progress, the display and read-back, failing writes and loads with their alerts, the
// declarations a grid carries, updates that follow one another, and the revert.
#include "LabelModelFixture.h"

#include "alert/GenericError.h"
#include "label/service/EPDJSONFiles.h"

#include <algorithm>

using namespace quiven;
using labelui::kLabelCommand;
using labelui::kResourceRead;
using labelui::kResourceWrite;
using labelui::kTessuk;

namespace {

class LabelUpdate : public labelui::LabelModelTest {
protected:
    // The shown grids as the screen exports them, by state.
    std::vector<std::pair<EPDGridID, EPDJSONValue>> exported() const
    {
        std::vector<std::pair<EPDGridID, EPDJSONValue>> out;
        // A grid without widgets is exported as a null value rather than skipped, so positions
        // here match those in epdGrids().
        for (const auto& g : model->epdGrids())
            out.emplace_back(g->gridID, g->widgets.value_or(EPDJSONValue()));
        return out;
    }
    // One element and, unless null, a "decl" member.
    static EPDJSONValue gridWith(const std::string& text, const EPDJSONValue& decl = EPDJSONValue())
    {
        EPDJSONValue::Dictionary members;
        members["t"] = EPDJSONValue::dictionary({{"kind", EPDJSONValue::string("wText")},
                                                 {"text", EPDJSONValue::string(text)},
                                                 {"top", EPDJSONValue::number(8)},
                                                 {"left", EPDJSONValue::number(8)}});
        // A default-constructed value is the null one, so leaving the argument out and passing
        // null both give a grid without the member.
        if (decl != EPDJSONValue())
            members["decl"] = decl;
        return EPDJSONValue::dictionary(std::move(members));
    }
    static EPDJSONValue decoded(const sim::RequestRecord& r)
    {
        // Undecodable text is reported here and then returned as null, because a helper that
        // returns a value cannot use ASSERT. The caller's comparison still runs.
        auto v = decodeEPDJSONValue(r.text());
        EXPECT_TRUE(v) << r.text();
        return v.value_or(EPDJSONValue());
    }
    std::vector<std::string> alertTitles() const
    {
        std::vector<std::string> out;
        for (const auto& a : alerts()->shown)
            out.push_back(a.windowTitle);
        return out;
    }
    void failNext(uint8_t opcode)
    {
        // The fault has to be injected before the request it should hit. It is used up by one
        // request: with four writes launched, one fails and three succeed.
        ASSERT_FALSE(control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"opcode", opcode}}).contains("error"));
    }
    void holdNext(uint8_t opcode)
    {
        // The held request stays unanswered until releaseHeld(), which lets a test act on the
        // model while a write is under way.
        ASSERT_FALSE(control({{"op", "inject"}, {"type", "hold"}, {"device", kTessuk}, {"opcode", opcode}}).contains("error"));
    }
    // The stand-in's view of the Tessuk's label.
    json deviceLabel()
    {
        const json state = control({{"op", "state"}});
        for (const json& d : state["devices"])
            if (d["fguid"] == kTessuk)
                return d.value("label", json::object());
        // An empty object stands for a device that is not listed, so callers read its members with
        // a default.
        return json::object();
    }
    // The label command records (op, argument).
    std::vector<std::pair<uint32_t, uint32_t>> labelCommands() const { return resources(kLabelCommand); }
    // Fires the end-of-update block the model asked for.
    void lingerEnds()
    {
        ASSERT_EQ(delayed.size(), 1u);
        // The block is moved out and the queue emptied before it runs, so anything it schedules
        // itself is not wiped afterwards.
        auto block = std::move(delayed.front());
        delayed.clear();
        block();
    }
};

TEST_F(LabelUpdate, FourGridsAreWrittenShownAndReadBack)
{
    startOnTessuk();
    // With -1 as the default, a missing count cannot pass for a reload: the later check would
    // compare -1 with 0 and fail.
    const int reloadsBefore = deviceLabel().value("reloads", -1);
    std::vector<double> progress;
    // Subscribing delivers the current value at once, which is why the expected list starts with
    // 0.0 before any write. Progress is the count over four, so the first finished write gives
    // 0.25.
    auto observer = model->completedGridWriteCountPublisher().sink([&](int) { progress.push_back(model->writeProgress()); });
    const auto before = model->layouts();
    // Taken before the update, because the read-back at its end replaces the model's grids.
    const auto grids = exported();
    ASSERT_EQ(grids.size(), 4u);
    for (const auto& [id, value] : grids) {
        ASSERT_NE(value.dictionaryValue(), nullptr);
        EXPECT_EQ(value.dictionaryValue()->count("decl"), 0u);
        // Started without waiting for one another, as the four saves of one update; the order of
        // the writes is checked below.
        launch(model->save(id, value));
    }
    EXPECT_TRUE(model->isUpdating());
    ASSERT_TRUE(quiet());

    // The pairs are resource type and id. Type 1 is a grid, with its state as the id; type 2 is
    // the declarations. These grids carry no "decl", so no {2, 0} is written.
    EXPECT_EQ(resources(kResourceWrite), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {1, 1}, {1, 2}, {1, 3}}));
    const auto writes = requests(kResourceWrite);
    for (size_t i = 0; i < writes.size(); ++i)
        EXPECT_EQ(decoded(writes[i]), grids[i].second);
    // Quarters are exact in binary floating point, so the values can be compared for equality.
    EXPECT_EQ(progress, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(labelCommands(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}}));
    // The device reloaded its label once, with every grid the update wrote.
    EXPECT_EQ(deviceLabel().value("reloads", -1), reloadsBefore + 1);
    EXPECT_EQ(deviceLabel()["grids"], json::array({0, 1, 2, 3}));
    // The display read the label back and shows the device's layout again.
    EXPECT_EQ(resources(kResourceRead), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}));
    EXPECT_NE(model->layouts(), before);
    EXPECT_EQ(model->selectedLayoutIndex(), 0);
    EXPECT_EQ(model->selectedLayout()->name, "Device");
    EXPECT_FALSE(model->hasChanges());
    EXPECT_TRUE(alerts()->shown.empty());

    // A second later the progress comes down.
    EXPECT_TRUE(model->isUpdating());
    // The count stays at four until the delayed block runs, so the finished progress remains
    // visible meanwhile.
    EXPECT_EQ(model->completedGridWriteCount(), 4);
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000)}));
    lingerEnds();
    EXPECT_FALSE(model->isUpdating());
    EXPECT_EQ(model->completedGridWriteCount(), 0);
    // Closing the update publishes the count once more, now zero, which adds a last 0.0 to the
    // list.
    EXPECT_EQ(progress.back(), 0.0);
}

TEST_F(LabelUpdate, AFailingGridWriteIsShownAndTheUpdateStaysOpen)
{
    startOnTessuk();
    failNext(kResourceWrite);
    for (const auto& [id, value] : exported())
        launch(model->save(id, value));
    ASSERT_TRUE(quiet());
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Error saving changes"}));
    ASSERT_EQ(alerts()->shown.size(), 1u);
    const Alert& a = alerts()->shown[0];
    EXPECT_EQ(a.style, AlertStyle::informational);
    EXPECT_FALSE(a.messageText.empty());
    EXPECT_TRUE(a.informativeText.empty());
    EXPECT_TRUE(a.buttons.empty());
    // One failure does not stop the others: all four requests go out, and three of them count.
    EXPECT_EQ(requests(kResourceWrite).size(), 4u);
    EXPECT_EQ(model->completedGridWriteCount(), 3);
    EXPECT_TRUE(model->isUpdating());
    // The label is shown when the count reaches four. At three there is neither a label command
    // nor a delayed close, and the update stays open.
    EXPECT_TRUE(labelCommands().empty());
    EXPECT_TRUE(delayed.empty());
}

TEST_F(LabelUpdate, AGridsOwnDeclarationsAreWrittenFirstOverTheCurrentOnes)
{
    startOnTessuk();
    const EPDJSONValue current = model->epdLayoutService()->declValues();
    ASSERT_NE(current.dictionaryValue(), nullptr);
    const EPDJSONValue own = EPDJSONValue::dictionary(
        {{"brand", EPDJSONValue::string("ours")}, {"extra", EPDJSONValue::number(7)}});
    const EPDJSONValue grid = gridWith("hello", own);
    // Two writes follow from this one save: the declarations as {2, 0}, then the busy grid as {1,
    // 2}.
    await(model->save(EPDGridID::busy, grid));

    EXPECT_EQ(resources(kResourceWrite), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}, {1, 2}}));
    const auto writes = requests(kResourceWrite);
    ASSERT_EQ(writes.size(), 2u);
    // The merge goes by key: the grid's "brand" and "extra" are set over the current members, and
    // the other members are kept.
    EPDJSONValue::Dictionary expected = *current.dictionaryValue();
    expected["brand"] = EPDJSONValue::string("ours");
    expected["extra"] = EPDJSONValue::number(7);
    EXPECT_EQ(decoded(writes[0]), EPDJSONValue::dictionary(expected));
    // The grid keeps its member; the service's own declarations are left as they were.
    EXPECT_EQ(decoded(writes[1]), grid);
    EXPECT_EQ(model->epdLayoutService()->declValues(), current);
    // The declarations write does not count towards progress: two requests, one finished grid.
    EXPECT_EQ(model->completedGridWriteCount(), 1);
}

TEST_F(LabelUpdate, DeclarationsThatAreNoObjectOrNoneAtAllWriteTheGridOnly)
{
    struct Case {
        const char* name;
        EPDJSONValue decl;
    } cases[] = {
        {"text", EPDJSONValue::string("brand")},
        {"list", EPDJSONValue::array({EPDJSONValue::number(1)})},
        {"none", EPDJSONValue()},
    };
    startOnTessuk();
    for (const auto& c : cases) {
        // Cleared for every case, so that the check sees the requests of this save alone.
        harness->requests().clear();
        await(model->save(EPDGridID::idle, gridWith(c.name, c.decl)));
        EXPECT_EQ(resources(kResourceWrite), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}})) << c.name;
    }
    EXPECT_TRUE(alerts()->shown.empty());
}

TEST_F(LabelUpdate, WithoutDeclarationsAGridsOwnAreNotWritten)
{
    // Neither the device nor the resources hold declarations.
    useResourcesWithoutDeclarations();
    startOnTessuk(scenarioWithLabel({{"grids", {{"0", "{}"}}}}));
    // A precondition: the service must hold null here, or the save would have something to merge
    // into.
    ASSERT_EQ(model->epdLayoutService()->declValues(), EPDJSONValue());
    await(model->save(EPDGridID::idle, gridWith("x", EPDJSONValue::dictionary({{"a", EPDJSONValue::number(1)}}))));
    // With no current declarations to lay them over, the grid's own are dropped, but the grid
    // itself is still written.
    EXPECT_EQ(resources(kResourceWrite), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}}));
}

TEST_F(LabelUpdate, TheDeclarationsOfOneUpdateAddUpInStateOrder)
{
    startOnTessuk();
    const EPDJSONValue current = model->epdLayoutService()->declValues();
    ASSERT_NE(current.dictionaryValue(), nullptr);
    using D = EPDJSONValue::Dictionary;
    auto n = [](int64_t v) { return EPDJSONValue::number(v); };
    // Started together as the screen starts them; the busy grid comes before the idle one.
    launch(model->save(EPDGridID::busy, gridWith("b", EPDJSONValue::dictionary(D{{"a", n(2)}, {"b", n(2)}}))));
    launch(model->save(EPDGridID::idle, gridWith("i", EPDJSONValue::dictionary(D{{"a", n(0)}, {"i", n(0)}}))));
    // Carries no "decl", so it adds a single grid write at the end of the sequence.
    launch(model->save(EPDGridID::lock, gridWith("l")));
    ASSERT_TRUE(quiet());

    // One after another: each declarations write is followed by its grid's.
    EXPECT_EQ(resources(kResourceWrite),
              (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}, {1, 2}, {2, 0}, {1, 0}, {1, 1}}));
    // By the order above, entries 0 and 2 are the declarations; 1, 3 and 4 are the grids of busy,
    // idle and lock.
    const auto writes = requests(kResourceWrite);
    ASSERT_EQ(writes.size(), 5u);
    D first = *current.dictionaryValue();
    first["a"] = n(2);
    first["b"] = n(2);
    EXPECT_EQ(decoded(writes[0]), EPDJSONValue::dictionary(first));
    // The second carries the busy grid's members too; busy comes after idle, so its "a" wins.
    D second = first;
    // Only "i" is new compared with the first write. Applied in state order, idle (0) sets "a" to
    // 0 and busy (2) then sets it to 2, although idle was saved later.
    second["i"] = n(0);
    EXPECT_EQ(decoded(writes[2]), EPDJSONValue::dictionary(second));
    EXPECT_EQ(model->completedGridWriteCount(), 3);
}

TEST_F(LabelUpdate, ASaveAfterTheUpdateWasClosedStartsANewOne)
{
    startOnTessuk();
    await(model->save(EPDGridID::idle, gridWith("1")));
    await(model->save(EPDGridID::lock, gridWith("2")));
    // Saves awaited one after another still belong to the same open update, so the count goes on
    // from 1 to 2.
    EXPECT_EQ(model->completedGridWriteCount(), 2);
    // The screen's close control.
    model->setIsUpdating(false);
    await(model->save(EPDGridID::busy, gridWith("3")));
    EXPECT_TRUE(model->isUpdating());
    EXPECT_EQ(model->completedGridWriteCount(), 1);

    // A write of an update closed while it was under way is not counted in the next one.
    holdNext(kResourceWrite);
    launch(model->save(EPDGridID::lost, gridWith("4")));
    // Three writes came before, so the fourth request is the held one. Waiting for it makes sure
    // the update is closed while that write is really under way.
    ASSERT_TRUE(test::processEventsUntil([&] { return requests(kResourceWrite).size() == 4; }));
    model->setIsUpdating(false);
    launch(model->save(EPDGridID::idle, gridWith("5")));
    // The new update starts from zero, and the held write has not been answered yet.
    EXPECT_EQ(model->completedGridWriteCount(), 0);
    ASSERT_TRUE(releaseHeld());
    ASSERT_TRUE(quiet());
    EXPECT_EQ(requests(kResourceWrite).size(), 5u);
    // Both remaining writes finish, but the held one belongs to the closed update, so just the
    // last save counts.
    EXPECT_EQ(model->completedGridWriteCount(), 1);
    EXPECT_TRUE(labelCommands().empty());
}

TEST_F(LabelUpdate, UpdatingAgainDuringAnUpdateStartsNoSecondOne)
{
    startOnTessuk();
    const auto grids = exported();
    // Holding the first write keeps the update open while both rounds, eight saves in all, are
    // launched.
    holdNext(kResourceWrite);
    for (int round = 0; round < 2; ++round)
        for (const auto& [id, value] : grids)
            launch(model->save(id, value));
    // Eight saves are waiting but one request is out: the next write is not sent until the current
    // one is answered.
    ASSERT_TRUE(test::processEventsUntil([&] { return requests(kResourceWrite).size() == 1; }));
    ASSERT_TRUE(releaseHeld());
    ASSERT_TRUE(quiet());
    EXPECT_EQ(requests(kResourceWrite).size(), 8u);
    // All eight writes reach the device, yet the count ends at four, with one label command and
    // one delayed close.
    EXPECT_EQ(model->completedGridWriteCount(), 4);
    EXPECT_EQ(labelCommands(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}}));
    EXPECT_EQ(delayed.size(), 1u);
    lingerEnds();
    EXPECT_FALSE(model->isUpdating());
}

TEST_F(LabelUpdate, AFailingShowOrReadBackIsShownAndKeepsTheLayouts)
{
    startOnTessuk();
    const auto layouts = model->layouts();
    const auto grids = model->epdGrids();

    failNext(kLabelCommand);
    await(model->display());
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Error displaying changes"}));
    // A refused label command ends the display there; the read-back is not attempted.
    EXPECT_TRUE(requests(kResourceRead).empty());

    // The device shows its label, but reading it back fails once the renderer was cleared.
    int loads = 0;
    model->setLoadFault([&](const std::string& fguid) -> std::optional<LocalizedError> {
        EXPECT_EQ(fguid, kTessuk);
        ++loads;
        return LocalizedError(GenericError{"The label could not be read."});
    });
    await(model->display());
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Error displaying changes", "Error displaying changes"}));
    EXPECT_EQ(alerts()->shown.back().messageText, "The label could not be read.");
    // The refused command was recorded as well, so the two display calls make two records.
    EXPECT_EQ(labelCommands().size(), 2u);
    // A failed read-back must not leave the tab empty: layouts and grids still equal those taken
    // at the start.
    EXPECT_EQ(model->layouts(), layouts);
    EXPECT_EQ(model->epdGrids(), grids);
}

TEST_F(LabelUpdate, RevertReadsTheLayoutsAgainAndDropsTheEdits)
{
    startOnTessuk();
    await(model->selectLayout(2));
    // Marks an edit, so that the checks after the revert show it being dropped rather than never
    // having existed.
    model->markLayoutChanged();
    await(model->revert());
    // One full read of the label: the declarations first, then the four grids in state order.
    EXPECT_EQ(resources(kResourceRead), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}));
    // The selection survives the reload; a revert does not jump back to the first layout when one
    // was selected.
    EXPECT_EQ(model->selectedLayoutIndex(), 2);
    EXPECT_EQ(model->selectedLayout()->name, "classic");
    EXPECT_FALSE(model->hasChanges());
    EXPECT_TRUE(model->changedLayoutIndices().empty());
    EXPECT_TRUE(labelCommands().empty());

    // With no layout selected it selects the first.
    model->reset();
    await(model->revert());
    EXPECT_EQ(model->selectedLayoutIndex(), 0);
    EXPECT_EQ(model->selectedLayout()->name, "Device");
    EXPECT_EQ(model->layouts().size(), 4u);

    // A failing read leaves everything as it was.
    const auto layouts = model->layouts();
    // Marked again because the successful revert cleared the edits; this one has to survive the
    // failing read.
    model->markLayoutChanged();
    model->setLoadFault([](const std::string&) -> std::optional<LocalizedError> {
        return LocalizedError(GenericError{"no label"});
    });
    await(model->revert());
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Error reverting changes"}));
    EXPECT_EQ(model->layouts(), layouts);
    EXPECT_TRUE(model->hasChanges());
}

TEST_F(LabelUpdate, WithoutADeviceNothingIsWrittenOrShown)
{
    // No device is selected after this, so the three calls below have no target.
    start();
    await(model->save(EPDGridID::idle, gridWith("x")));
    await(model->display());
    await(model->revert());
    EXPECT_FALSE(model->isUpdating());
    EXPECT_TRUE(requests(kResourceWrite).empty());
    EXPECT_TRUE(requests(kResourceRead).empty());
    EXPECT_TRUE(labelCommands().empty());
    // The calls return quietly: a missing device is not reported as an error, and save does not
    // open an update.
    EXPECT_TRUE(alerts()->shown.empty());
}

}  // namespace
