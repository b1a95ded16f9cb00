// The Label tab's device row and its notice for a device without a label, offscreen: what the
// row shows for 0, 1 and 3 devices, the user's choice and what a refill never does, the row over
// the model's devices from the stand-in, and the notice's texts, link and translation. Pictures
// go to the build's ui-shots/label/.
#include "LabelModelFixture.h"

#include "platform/workspace/Workspace.h"
#include "support/UiShots.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/PopUpButton.h"
#include "ui/label/EPDHeaderControlsView.h"
#include "ui/label/UnsupportedEPDEditorContentView.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <fstream>

using namespace quiven;
using labelui::kDorvex;
using labelui::kTessuk;
using Row = EPDHeaderControlsView;
using Data = EPDViewModel::DisplayData;

namespace {

// Each test fills a row whose binding reads and writes the fields below, so a test can set a GUID,
// act on the row, and then compare what came back.
class LabelRow : public test::KitTest {
protected:
    static void SetUpTestSuite()
    {
        // The launch device is a stored preference, so the suite switches to temporary defaults
        // before anything else. This static function hides the base's one, which is why the base
        // setup is called by hand.
        test::useTemporaryDefaults("qv-ui-label");
        test::KitTest::SetUpTestSuite();
    }
    // Cleared before and after a test, so a device chosen in one test can't be read as the stored
    // launch device in the next. The refill test relies on starting from nullopt.
    void SetUp() override { Preferences::quivenLaunchDevice().setWrappedValue(std::nullopt); }
    void TearDown() override { Preferences::quivenLaunchDevice().setWrappedValue(std::nullopt); }

    // The row bound to `bound`, counting the binding's writes.
    Row::Binding binding()
    {
        // The getter reads the field when it is called, so a test that assigns `bound` directly
        // changes what the row reads next. Such direct assignments bypass the setter and don't
        // raise `writes`.
        return Row::Binding{[this] { return bound; },
                            [this](const std::string& v) {
                                bound = v;
                                ++writes;
                            }};
    }
    void fill(Row& row, std::vector<Data> devices, const std::string& name, bool actions)
    {
        // A new binding is made at every fill, but they all lead to the same fixture fields, so
        // the counts and taps run on over several fills.
        row.update(std::move(devices), binding(), name, actions,
                   [this](const std::optional<std::string>& g) { infoTaps.push_back(g); },
                   [this](const std::optional<std::string>& g) { ejectTaps.push_back(g); });
    }
    static std::vector<Data> three()
    {
        // The order matters to the tests: G-1, G-2 and G-3 sit at menu positions 0, 1 and 2.
        return {{"G-1", "Studio", DeviceType::dorvex}, {"G-2", "Field kit", DeviceType::tessuk},
                {"G-3", "Lab", DeviceType::dorvex}};
    }
    static QStringList titles(const Row& row)
    {
        QStringList out;
        // Titles are read through the kit's helper and not from the button's text, which holds an
        // ampersand doubled.
        for (QAction* a : row.popUpButton()->itemArray())
            out << kit::PopUpButton::title(a);
        return out;
    }
    static ActionMenuItem* item(const Row& row, int i)
    {
        // An index past the end makes value() return a null pointer, and dynamic_cast keeps null
        // as null. A null result therefore means either no such item or an item of another class.
        return dynamic_cast<ActionMenuItem*>(row.popUpButton()->itemArray().value(i));
    }
    // The row as the Label tab's header shows it, on the window's background. Without a
    // device the row is rightly empty, so that picture is one flat colour and saved as it is.
    void picture(Row& row, const char* name, bool empty = false)
    {
        QWidget frame;
        frame.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(16, 12, 16, 12);
        row.setParent(&frame);
        layout->addWidget(&row);
        frame.resize(420, 48);
        frame.show();
        if (empty) {
            // This branch doesn't go through saveUiShot, so it runs the pending events and the
            // layout check itself before it grabs the frame.
            QCoreApplication::processEvents();
            const QString path = QString::fromStdString((test::uiShotsFolder("label") / (std::string(name) + ".png")).string());
            test::checkLayout(frame, name);
            EXPECT_TRUE(frame.grab().save(path));
        } else {
            test::saveUiShot(frame, "label", name);
        }
        // The row lives on the test's stack. If it were still a child when the frame goes out of
        // scope, the frame's destructor would delete it, so it has to be detached first.
        row.setParent(nullptr);
    }

    std::string bound;
    int writes = 0;
    // Optionals keep a tap with an empty GUID apart from a tap with no GUID at all.
    std::vector<std::optional<std::string>> infoTaps, ejectTaps;
};

TEST_F(LabelRow, WithoutADeviceNothingIsShown)
{
    Row row(binding());
    fill(row, {}, "No device detected", false);
    picture(row, "label-row-0", true);
    // isHidden tells whether the widget itself was hidden. isVisible would be of no use here,
    // because the row has no shown parent any more once the picture is taken.
    EXPECT_TRUE(row.popUpButton()->isHidden());
    EXPECT_TRUE(row.deviceNameField()->isHidden());
    EXPECT_TRUE(row.infoButton()->isHidden());
    EXPECT_TRUE(row.ejectButton()->isHidden());
    // The name given to update reaches the field even though the field is hidden and there is no
    // device to take a name from.
    EXPECT_EQ(row.deviceNameField()->text(), "No device detected");
    EXPECT_TRUE(row.popUpButton()->itemArray().isEmpty());
}

TEST_F(LabelRow, OneDeviceShowsItsNameInPurple)
{
    bound = "G-2";
    Row row(binding());
    fill(row, {{"G-2", "Field kit", DeviceType::tessuk}}, "Field kit", true);
    picture(row, "label-row-1");
    EXPECT_TRUE(row.popUpButton()->isHidden());
    EXPECT_FALSE(row.deviceNameField()->isHidden());
    EXPECT_EQ(row.deviceNameField()->text(), "Field kit");
    EXPECT_EQ(row.deviceNameField()->font(), kit::font(QuivenFont::medium(16)));
    EXPECT_EQ(row.deviceNameField()->palette().color(QPalette::WindowText), kit::accentPurpleTranslucent());
    EXPECT_FALSE(row.infoButton()->isHidden());
    EXPECT_FALSE(row.ejectButton()->isHidden());
    EXPECT_EQ(row.infoButton()->size(), QSize(24, 21));
    // The buttons carry an icon and no text, and the size above is checked exactly, so a change of
    // style that pads them fails here.
    EXPECT_TRUE(row.infoButton()->text().isEmpty());
    EXPECT_FALSE(row.infoButton()->icon().isNull());
    EXPECT_FALSE(row.ejectButton()->icon().isNull());

    // Each button hands its action the bound GUID, also when it is the empty text.
    row.infoButton()->click();
    // The binding's value changes without a refill, so the eject click shows that the GUID is read
    // at the moment of the click and not kept from the last fill.
    bound.clear();
    row.ejectButton()->click();
    EXPECT_EQ(infoTaps, (std::vector<std::optional<std::string>>{std::string("G-2")}));
    // The expected entry is an optional holding an empty string, which doesn't compare equal to
    // nullopt.
    EXPECT_EQ(ejectTaps, (std::vector<std::optional<std::string>>{std::string()}));
}

TEST_F(LabelRow, ThreeDevicesAreOfferedInThePopUpWithTheBoundOneSelected)
{
    bound = "G-3";
    Row row(binding());
    fill(row, three(), "Lab", true);
    picture(row, "label-row-3");
    EXPECT_FALSE(row.popUpButton()->isHidden());
    EXPECT_TRUE(row.deviceNameField()->isHidden());
    // The titles come in the order of the devices passed in. Sorted by name they would start with
    // "Field kit".
    EXPECT_EQ(titles(row), (QStringList{"Studio", "Field kit", "Lab"}));
    for (int i = 0; i < 3; ++i) {
        // An ASSERT, because the next lines dereference the item.
        ASSERT_NE(item(row, i), nullptr);
        EXPECT_EQ(item(row, i)->fguid(), three()[size_t(i)].deviceGUID);
        EXPECT_EQ(item(row, i)->font(), kit::font(QuivenFont::medium(16)));
    }
    // The colour is set in two places, the menu's palette for the open list and the button's own
    // palette for the closed state, so both are checked.
    EXPECT_EQ(row.popUpButton()->menu()->palette().color(QPalette::Text), kit::accentPurpleTranslucent());
    EXPECT_EQ(row.popUpButton()->palette().color(QPalette::ButtonText), kit::accentPurpleTranslucent());
    // The bound G-3 is the third device, hence position 2.
    EXPECT_EQ(row.popUpButton()->selectedItem(), item(row, 2));
    EXPECT_EQ(row.popUpButton()->titleOfSelectedItem(), "Lab");

    // The user's choice is the launch device and the binding's new value.
    item(row, 1)->trigger();
    EXPECT_EQ(bound, "G-2");
    // Exactly one write: the assignment of G-3 at the start went straight to the field, and the
    // fill must not have written anything either.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), "G-2");
}

TEST_F(LabelRow, AGUIDNotAmongTheDevicesSelectsNothing)
{
    // "G-9" stands for a device that has gone and the empty string for no selection. In both cases
    // the pop-up must not fall back to its first item.
    for (const char* guid : {"G-9", ""}) {
        bound = guid;
        Row row(binding());
        fill(row, three(), "No device detected", false);
        EXPECT_EQ(row.popUpButton()->selectedItem(), nullptr) << guid;
        EXPECT_TRUE(row.popUpButton()->titleOfSelectedItem().isEmpty()) << guid;
        EXPECT_TRUE(row.infoButton()->isHidden()) << guid;
        EXPECT_EQ(bound, guid);
    }
    // The counter isn't reset between the two rounds, so zero here covers both of them.
    EXPECT_EQ(writes, 0);
}

TEST_F(LabelRow, ARefillNeverWritesTheBindingOrTheLaunchDevice)
{
    bound = "G-1";
    Row row(binding());
    fill(row, three(), "Studio", true);
    // Refills with another selection and other devices, and a choice arriving during one.
    bound = "G-3";
    fill(row, three(), "Lab", true);
    EXPECT_EQ(row.popUpButton()->selectedItem(), item(row, 2));
    // The list shrinks to G-1 and G-2 while the binding still says G-3. The name passed is
    // "Studio", yet nothing is selected: the selection follows the binding and not the name.
    fill(row, {three()[0], three()[1]}, "Studio", true);
    EXPECT_EQ(row.popUpButton()->selectedItem(), nullptr);
    // Setting the flag by hand puts the row in the state of a refill in progress, so the triggered
    // item must be ignored. Without that guard the binding would become "G-1" and the launch
    // device would be overwritten.
    row.coordinator().isUpdating = true;
    item(row, 0)->trigger();
    row.coordinator().isUpdating = false;
    // Covers three fills and one ignored choice together.
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(bound, "G-3");
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), std::nullopt);
}

TEST_F(LabelRow, ANameWithAnAmpersandShowsAsWritten)
{
    bound = "G-1";
    Row row(binding());
    fill(row, {{"G-1", "R&D", DeviceType::dorvex}, {"G-2", "Q&A lab", DeviceType::tessuk}}, "R&D", false);
    EXPECT_EQ(titles(row), (QStringList{"R&D", "Q&A lab"}));
    EXPECT_EQ(row.popUpButton()->titleOfSelectedItem(), "R&D");
    // Qt takes a single ampersand in a button's text as the mark of a shortcut letter and draws a
    // doubled one as one "&". The raw text is therefore "R&&D" while the title stays "R&D".
    EXPECT_EQ(row.popUpButton()->text(), "R&&D");
    Row single(binding());
    fill(single, {{"G-1", "R&D", DeviceType::dorvex}}, "R&D", false);
    EXPECT_EQ(single.deviceNameField()->text(), "R&D");
    // With plain text the label doesn't guess the format, so a device name that looks like markup
    // is shown literally.
    EXPECT_EQ(single.deviceNameField()->textFormat(), Qt::PlainText);
}

// The row over the model's devices from the stand-in, bound to the model's selection.
class LabelRowOverTheModel : public labelui::LabelModelTest {};

TEST_F(LabelRowOverTheModel, ChoosingADeviceLoadsItsLabel)
{
    start();
    model->refreshDevices();
    ASSERT_TRUE(quiet());
    // The rest of the test moves away from this device, so it stops here if the model didn't
    // select it at first.
    ASSERT_EQ(model->selectedDevice(), kDorvex);
    // The model reports no selection as nullopt while the binding carries a plain string, so the
    // two meet at the empty string.
    Row::Binding binding{[m = model] { return m->selectedDevice().value_or(""); },
                         [m = model](const std::string& v) { m->selectDevice(v); }};
    Row row(binding);
    auto refill = [&] {
        // The lambda asks the model again at each call. The row is filled only when it runs, so
        // the test calls it once before and once after the choice.
        row.update(model->displayOrder(), binding, model->selectedDeviceName(), model->selectedDevice().has_value(), {},
                   {});
    };
    refill();
    ASSERT_EQ(row.popUpButton()->itemArray().size(), 2);
    EXPECT_EQ(row.popUpButton()->titleOfSelectedItem(), "Dorvex");
    dynamic_cast<ActionMenuItem*>(row.popUpButton()->itemArray().value(1))->trigger();
    // The model's selection and the stored launch device have changed as soon as trigger returns,
    // before the test waits for ready().
    EXPECT_EQ(model->selectedDevice(), kTessuk);
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), kTessuk);
    ASSERT_TRUE(ready());
    refill();
    EXPECT_EQ(row.popUpButton()->titleOfSelectedItem(), "Tessuk");
    // Without closures the buttons do nothing.
    row.infoButton()->click();
    row.ejectButton()->click();
}

class LabelNotice : public test::KitTest {
protected:
    void TearDown() override
    {
        // The opener installed by a test captures a local vector by reference, so it must not stay
        // in the shared workspace after the test.
        platform::workspace::Workspace::shared().setOpener({});
        // Only translate sets this, so tests that keep the default texts leave the main bundle
        // alone.
        if (saved)
            platform::bundle::installMain(*saved);
        // With an error code remove_all reports a failure instead of throwing, so a leftover
        // folder doesn't fail the test.
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ec);
    }
    // The main bundle's strings table holds these texts.
    void translate(const std::string& table)
    {
        // Saved before the new bundle goes in, because TearDown puts this copy back. Call
        // translate once per test: a second call would save the replacement.
        saved = platform::bundle::main();
        // The process id keeps test processes running at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("qv-ui-label-l10n-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // The stream is a temporary, destroyed at the end of this statement, so the table is
        // flushed and closed before the bundle that points to it is installed.
        std::ofstream(folder / "Localizable.json") << table;
        platform::bundle::BundleInfo bundle = *saved;
        bundle.resourceDirectory = folder.string();
        platform::bundle::installMain(bundle);
    }

    std::optional<platform::bundle::BundleInfo> saved;
    std::filesystem::path folder;
};

TEST_F(LabelNotice, SaysTheLabelIsMissingAndLinksTheSticker)
{
    UnsupportedEPDEditorContentView view;
    EXPECT_EQ(view.content(), UnsupportedEPDEditorContentView::Content::dorvex);
    EXPECT_EQ(view.titleLabel()->text(), "Digital Label not present on this device.");
    EXPECT_TRUE(view.titleLabel()->font().bold());
    const QString address = UnsupportedEPDEditorContentView::stickerAddress();
    // The start and the end of the address are pinned, while the host between them is left open.
    EXPECT_TRUE(address.startsWith("https://"));
    EXPECT_TRUE(address.endsWith("/app/provisioning/sticker"));
    EXPECT_EQ(QUrl(address).query(), QString());

    const QString html = view.subtitleLabel()->text();
    EXPECT_EQ(view.subtitleLabel()->textFormat(), Qt::RichText);
    // Rich text links are normally underlined and take the palette's link colour, so both are
    // overridden inline. The whole tag is compared, including the order of its attributes.
    EXPECT_TRUE(html.contains("<a href=\"" + address + "\" style=\"color:" + kit::systemBlueColor().name() +
                              "; text-decoration:none\">NFC Sticker</a>"))
        << html.toStdString();
    EXPECT_TRUE(html.startsWith("<span style=\"color:rgba(255,255,255,0.55)\">Add a quiven "));
    EXPECT_TRUE(html.endsWith(" for tracking.</span>"));

    // The link opens through the workspace.
    std::vector<std::string> opened;
    // Records the address in place of opening a browser.
    platform::workspace::Workspace::shared().setOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // The signal is emitted directly, as the label does on a click, which spares the test from
    // finding the link's position in the laid out text.
    emit view.subtitleLabel()->linkActivated(address);
    EXPECT_EQ(opened, (std::vector<std::string>{address.toStdString()}));

    QWidget frame;
    frame.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&frame);
    layout->addWidget(&view);
    frame.resize(785, 420);
    frame.show();
    test::saveUiShot(frame, "label", "label-unsupported");
    // The frame was declared after the view and is destroyed first, so the view must no longer be
    // its child by then.
    view.setParent(nullptr);
}

TEST_F(LabelNotice, ATranslationWithoutTheLinkTextHasNoLink)
{
    // The text says "NFC-Aufkleber" and the link text is "NFC Sticker", so the search finds
    // nothing. The angle brackets are there to check that a translation is escaped and not read as
    // markup.
    translate(R"({"EPD_EDITOR_DORVEX_EMPTY_CONTENT_VIEW_SUBTITLE": "Für die Ortung einen NFC-Aufkleber <ergänzen>.",
                  "EPD_EDITOR_DORVEX_EMPTY_CONTENT_VIEW_SUBTITLE_LINK_TEXT": "NFC Sticker"})");
    UnsupportedEPDEditorContentView view;
    const QString html = view.subtitleLabel()->text();
    EXPECT_FALSE(html.contains("<a ")) << html.toStdString();
    EXPECT_EQ(html, QString::fromUtf8("<span style=\"color:rgba(255,255,255,0.55)\">Für die Ortung einen "
                                      "NFC-Aufkleber &lt;ergänzen&gt;.</span>"));
}

TEST_F(LabelNotice, OnlyTheFirstOccurrenceCaseSensitiveBecomesTheLink)
{
    // The lower-case words at the start are passed over, the match at position 13 becomes the
    // link, and the third occurrence stays plain text.
    const QString html = UnsupportedEPDEditorContentView::attributedSubtitle("nfc sticker, NFC Sticker, NFC Sticker",
                                                                             "NFC Sticker", "https://x.example/s");
    EXPECT_EQ(html.count("<a "), 1);
    EXPECT_TRUE(html.contains("nfc sticker, <a ")) << html.toStdString();
    // An empty link text would match at position 0 of any string, so it has to be treated as no
    // link.
    EXPECT_FALSE(UnsupportedEPDEditorContentView::attributedSubtitle("a b", "", "https://x.example/s").contains("<a "));
}

}  // namespace
