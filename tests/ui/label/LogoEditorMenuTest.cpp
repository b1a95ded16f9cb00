// The logo element's editor on its own: its tiles and their tooltips, what each choice reports,
// the open panel of the Add tile (a test panel), and the icons and symbols it draws.
#include "platform/dispatch/Dispatch.h"
#include "support/ProcessEventsUntil.h"
#include "support/UiShots.h"
#include "ui/kit/FilePickerService.h"
#include "ui/kit/Image.h"
#include "ui/kit/AnsweringOpenPanel.h"
#include "ui/kit/KitApplication.h"
#include "ui/label/EPDLogoEditorMenuView.h"
#include "ui/label/LogoEditorButtonView.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

using namespace quiven;

namespace {

using Panel = test::AnsweringOpenPanel;

// Fixture around one editor view. Its four callbacks write into codes, imports, icons and removes,
// so a test compares those members with what it expects. The panel record links the fixture to the
// panel the picker opens: the test reads the requested options from it and gives the answer
// through it. A picked file comes back over the main queue, so drainMain has to run before imports
// is checked.
class LogoEditorMenu : public test::KitTest {
protected:
    void SetUp() override
    {
        // The lambda captures the fixture and reads the panel member at each call, so a record
        // assigned later by a test is the one the next panel writes to.
        FilePickerService::setPanelFactory([this] { return std::make_unique<Panel>(panel); });
        // The callbacks are told apart by position alone: the QR code text, the imported file, the
        // icon name, the removal.
        view = std::make_unique<EPDLogoEditorMenuView>([this](const QString& text) { codes.push_back(text); },
                                                       [this](const QUrl& file) { imports.push_back(file); },
                                                       [this](const QString& name) { icons.push_back(name); },
                                                       [this] { ++removes; });
        // Three tiles of 70 take 210 of these 225, which leaves 15 for gaps and margins.
        view->setFixedWidth(225);
        view->show();
    }
    void TearDown() override
    {
        // The view goes while the vectors its callbacks write to still exist. The factory holds a
        // pointer to this fixture, so it must be replaced before the fixture is destroyed.
        view.reset();
        FilePickerService::setPanelFactory({});
    }
    // Every block queued on the main queue so far has run (the picker's completion among them).
    static void drainMain()
    {
        // The flag is shared, not a plain local: if the wait below gives up, the block may still
        // run after this function has returned, and it then writes to memory it owns a part of.
        auto done = std::make_shared<bool>(false);
        // The main queue runs its blocks in order, so this one works as a marker behind everything
        // queued earlier.
        platform::dispatch::Queue::main().async([done] { *done = true; });
        EXPECT_TRUE(test::processEventsUntil([&] { return *done; }));
    }
    // Covers all four callbacks, so it only fits before the first expected report; after that a
    // test checks the remaining three by hand.
    bool nothingReported() const { return codes.empty() && imports.empty() && icons.empty() && removes == 0; }
    static void click(QWidget* tile) { QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, tile->rect().center()); }

    // Shared with the panel made by the factory, so the test keeps its end when the panel itself
    // belongs to the picker.
    std::shared_ptr<Panel::Record> panel = std::make_shared<Panel::Record>();
    std::unique_ptr<EPDLogoEditorMenuView> view;
    std::vector<QString> codes;
    std::vector<QUrl> imports;
    std::vector<QString> icons;
    int removes = 0;
};

}  // namespace

TEST_F(LogoEditorMenu, SeventeenTilesInSixRowsWithTheirTooltips)
{
    EXPECT_EQ(view->titleLabel()->text(), "Choose Icon");
    EXPECT_EQ(view->urlField()->placeholderText(), "Enter URL for QR Code");
    EXPECT_EQ(view->urlField()->text(), "");
    const auto& tiles = view->tiles();
    ASSERT_EQ(tiles.size(), 17u);
    // Expected order: the two actions, then the icon library, so tile i carries icon i - 2, and 2
    // + 15 icons make the 17 tiles.
    QStringList tips = {"Add Image", "Remove"};
    tips += EPDLogoEditorMenuView::iconsLib();
    // The cast is unchecked and holds only as long as the tiles' parent widget is laid out by a
    // grid.
    auto* grid = static_cast<QGridLayout*>(tiles.front()->parentWidget()->layout());
    // Three tiles to a row: 17 tiles fill five rows and put the last two, 15 and 16, in a sixth.
    EXPECT_EQ(grid->rowCount(), 6);
    EXPECT_EQ(grid->verticalSpacing(), 8);
    for (size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tiles[i]->toolTip(), tips[int(i)]);
        EXPECT_EQ(tiles[i]->size(), QSize(70, 58));
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(tiles[i]), &row, &column, &rowSpan, &columnSpan);
        // Tiles run row by row: tile 7 belongs in row 7 / 3 = 2 and column 7 % 3 = 1.
        EXPECT_EQ(row, int(i) / 3);
        EXPECT_EQ(column, int(i) % 3);
    }
    EXPECT_TRUE(std::holds_alternative<LogoEditorButtonType::Action>(tiles[0]->buttonType().value));
    EXPECT_EQ(std::get<LogoEditorButtonType::Action>(tiles[0]->buttonType().value).type, LogoEditorActionType::addImage);
    // std::get throws if the variant holds the other alternative, so a tile of the wrong kind
    // fails here as well.
    EXPECT_EQ(std::get<LogoEditorButtonType::Action>(tiles[1]->buttonType().value).type, LogoEditorActionType::removeImage);
    // Tiles 15 and 16 are the last two icons of the library, at its indexes 13 and 14.
    EXPECT_EQ(std::get<LogoEditorButtonType::Image>(tiles[15]->buttonType().value).name, "tessuk 8");
    EXPECT_EQ(std::get<LogoEditorButtonType::Image>(tiles[16]->buttonType().value).name, "slate");
    EXPECT_EQ(title(LogoEditorActionType::addImage), "Add");
    EXPECT_EQ(title(LogoEditorActionType::removeImage), "Remove");
    EXPECT_EQ(symbolName(LogoEditorActionType::addImage), "plus");
    EXPECT_EQ(symbolName(LogoEditorActionType::removeImage), "multiply");
    // The icon area is smaller than its grid: it scrolls, without visible bars.
    auto* area = view->iconArea();
    EXPECT_GE(area->height(), 100);
    EXPECT_LE(area->height(), 140);
    // Six rows of 58 with five gaps of 8 need at least 388, far more than the 140 the area may
    // take.
    EXPECT_GT(area->widget()->height(), area->viewport()->height());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    // A range above zero proves there is something to scroll to, although the bar itself stays
    // hidden.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    test::saveUiShot(*view, "label", "label-editor-logo-menu");
}

TEST_F(LogoEditorMenu, EveryIconAndActionSymbolIsAnImageOfTheApplication)
{
    // The count is fixed first, because the loop over an empty library would pass without checking
    // a single icon.
    ASSERT_EQ(EPDLogoEditorMenuView::iconsLib().size(), 15);
    for (const QString& name : EPDLogoEditorMenuView::iconsLib()) {
        SCOPED_TRACE(name.toStdString());
        auto image = kit::Image::named(name);
        ASSERT_TRUE(image.has_value());
        const QImage drawn = image->render(QSize(48, 48), Qt::black);
        ASSERT_FALSE(drawn.isNull());
        // Black on white, as the label shows it.
        bool dark = false, light = false;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const int grey = qGray(drawn.pixel(x, y));
                // Only nearly opaque pixels count. A fully transparent pixel may well store black,
                // and its grey of 0 would otherwise pass as dark.
                dark |= qAlpha(drawn.pixel(x, y)) > 200 && grey < 60;
                // Both flags are needed: a blank white image sets only light, a solid black one
                // only dark, and each then fails one of the checks below.
                light |= qAlpha(drawn.pixel(x, y)) > 200 && grey > 200;
            }
        EXPECT_TRUE(dark);
        EXPECT_TRUE(light);
    }
    for (auto type : {LogoEditorActionType::addImage, LogoEditorActionType::removeImage})
        EXPECT_TRUE(kit::Image::systemSymbol(symbolName(type)).has_value());
}

TEST_F(LogoEditorMenu, ReturnReportsTheFieldAsTypedAndTypingAloneNothing)
{
    // Blanks at both ends and in the middle show that the text is neither trimmed nor encoded on
    // its way to the callback.
    QTest::keyClicks(view->urlField(), QStringLiteral(" https://example.invalid/a b "));
    EXPECT_TRUE(nothingReported());
    QTest::keyClick(view->urlField(), Qt::Key_Return);
    EXPECT_EQ(codes, (std::vector<QString>{" https://example.invalid/a b "}));
    // The field keeps its text; emptied and submitted, an empty text.
    EXPECT_EQ(view->urlField()->text(), " https://example.invalid/a b ");
    view->urlField()->clear();
    QTest::keyClick(view->urlField(), Qt::Key_Return);
    // If the second Return reported nothing, the last entry would still be the address typed
    // before, and this check would fail.
    EXPECT_EQ(codes.back(), "");
    EXPECT_TRUE(imports.empty() && icons.empty() && removes == 0);
}

TEST_F(LogoEditorMenu, AddAsksForOnePNGAndReportsTheFirstChosenFile)
{
    // The test creates no such file; the URL only has to arrive in imports unchanged.
    const QUrl first = QUrl::fromLocalFile(QStringLiteral("/tmp/first.png"));
    struct Case {
        const char* name;
        OpenPanel::Response response;
        QList<QUrl> chosen;
        std::vector<QUrl> reported;
    };
    // The cancelled case hands over a file too, so it is the response and not the empty list that
    // must keep the import from being reported.
    const Case cases[] = {
        {"cancelled", OpenPanel::Response::cancel, {first}, {}},
        {"confirmed without a file", OpenPanel::Response::ok, {}, {}},
        {"confirmed with a file", OpenPanel::Response::ok, {first}, {first}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        imports.clear();
        // Each case needs a record of its own: with a shared one, opened would already be 2 in the
        // second case. The factory picks up the new record at the click.
        panel = std::make_shared<Panel::Record>();
        click(view->tiles()[0]);
        // A fatal check, since the lines below read the options and call done, which make sense
        // only for a panel that was opened.
        ASSERT_EQ(panel->opened, 1);
        ASSERT_TRUE(panel->options.has_value());
        EXPECT_EQ(panel->options->message, QStringLiteral("Select a custom PNG image of size 48x48 pixels:"));
        EXPECT_FALSE(panel->options->prompt.has_value());
        EXPECT_EQ(panel->options->allowedContentTypes, QStringList{"png"});
        EXPECT_FALSE(panel->options->allowsMultipleSelection);
        // Opening the panel must not report anything by itself; the import waits for the answer.
        EXPECT_TRUE(imports.empty());
        panel->done(c.response, c.chosen);
        // Needed in the cases that expect no import as well: without it a wrong report could still
        // be waiting in the queue when imports is compared.
        drainMain();
        EXPECT_EQ(imports, c.reported);
        EXPECT_TRUE(codes.empty() && icons.empty() && removes == 0);
    }
}

TEST_F(LogoEditorMenu, RemoveAndEveryIconTileReportTheirChoice)
{
    // Two clicks in a row must count as two removals; the tile does not switch itself off after
    // the first.
    click(view->tiles()[1]);
    click(view->tiles()[1]);
    EXPECT_EQ(removes, 2);
    for (size_t i = 2; i < view->tiles().size(); ++i) {
        // The area shows at most 140 of the grid's height, so the lower tiles have to be scrolled
        // into view before the click.
        view->iconArea()->ensureWidgetVisible(view->tiles()[i]);
        click(view->tiles()[i]);
    }
    // Comparing the whole list checks three things at once: each tile reports its own icon,
    // exactly once, and the tiles stand in the library's order.
    EXPECT_EQ(icons, std::vector<QString>(EPDLogoEditorMenuView::iconsLib().begin(), EPDLogoEditorMenuView::iconsLib().end()));
    EXPECT_TRUE(codes.empty() && imports.empty());
}
