/*
 * Holds the gallery's list of pages and builds the pages for the kit's basic parts: colours,
 * fonts, images, symbols, alerts, buttons and menus. pages() maps a name to a function that makes
 * the page, and the functions here lay their samples out in a grid, row or column and pass it to
 * pageWidget for the heading and margins. Widgets that can't sit in a layout go through snapshot,
 * which leaves only a picture of them on the page. Swatches and page frames are also used by the
 * colour pages in ColourPages.cpp.
 */
#include "GalleryPages.h"

#include "ColourPages.h"
#include "TablePages.h"
#include "KitItemPages.h"
#include "KitViewPages.h"
#include "UsageCellPages.h"
#include "HandoffPages.h"
#include "OnboardingKitPages.h"

#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/AlertDialog.h"
#include "ui/kit/AssetCatalog.h"
#include "ui/kit/ContentViewMenuItem.h"
#include "ui/kit/CustomActionMenuItem.h"
#include "ui/kit/Image.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenButton.h"
#include "ui/kit/QuivenColor.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace quiven::gallery {

namespace {

// Shows a widget's picture, for what cannot sit in a layout itself (dialogs, menus), with a
// hairline around it where a window frame would be.
QLabel* snapshot(QWidget& widget)
{
    // The widget has never been shown, so its style and size aren't settled yet: polishing applies
    // the style first, and adjustSize then measures with it. The other way round, the size could
    // be that of the unstyled widget.
    widget.ensurePolished();
    widget.adjustSize();
    // grab paints the widget into a pixmap without opening a window. From here on the widget
    // itself is no longer needed, so callers can pass a local object.
    QPixmap picture = widget.grab();
    QPainter p(&picture);
    p.setPen(QColor(255, 255, 255, 40));
    p.drawRect(QRectF(picture.rect()).adjusted(0, 0, -1.0 / picture.devicePixelRatio(), -1.0 / picture.devicePixelRatio()));
    // Painting must end before the pixmap is handed to the label, since a pixmap shouldn't be
    // copied while a painter is active on it.
    p.end();
    auto* label = new QLabel;
    label->setPixmap(picture);
    return label;
}

QLabel* caption(const QString& text, double size = 11)
{
    auto* label = new QLabel(text);
    label->setFont(kit::font(QuivenFont::regular(size)));
    label->setStyleSheet(QStringLiteral("color: #a6a6a6"));
    return label;
}

// The grid is made without a parent; pageWidget takes it over when it adds it to the page's
// column.
QGridLayout* spacedGrid(int horizontal, int vertical)
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(horizontal);
    grid->setVerticalSpacing(vertical);
    return grid;
}

}  // namespace

namespace {

// A filled rectangle with a hairline, for one colour.
class Swatch : public QWidget {
public:
    Swatch(QColor color, QSize size) : color_(color) { setFixedSize(size); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // A checkerboard shows through translucent colours.
        for (int y = 0; y < height(); y += 8)
            for (int x = 0; x < width(); x += 8)
                p.fillRect(x, y, 8, 8, ((x + y) / 8) % 2 ? QColor(90, 90, 90) : QColor(160, 160, 160));
        // Painted over the board with normal blending: an opaque colour hides the squares, a
        // translucent one lets them through in proportion to its alpha.
        p.fillRect(rect(), color_);
        p.setPen(QColor(255, 255, 255, 60));
        // A one-pixel outline is drawn one pixel past the rectangle's width and height, so without
        // the -1 its right and bottom edges would be clipped.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    QColor color_;
};

}  // namespace

// The swatch has no parent; it belongs to the caller until a layout places it in a widget.
QWidget* swatch(QColor color, QSize size) { return new Swatch(color, size); }

// Builds the frame the pages share. body must not be installed on a widget or in another layout
// yet: adding it to the column makes the page the parent of its widgets, so deleting the page
// deletes them all.
std::unique_ptr<QWidget> pageWidget(const QString& title, QLayout* body)
{
    auto page = std::make_unique<QWidget>();
    // A plain widget placed inside another paints no background of its own unless this is set.
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page.get());
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(14);
    auto* heading = new QLabel(title);
    heading->setFont(kit::font(QuivenFont::bold(18)));
    column->addWidget(heading);
    column->addLayout(body);
    // Takes up the spare height, so a short page stays at the top instead of spreading out.
    column->addStretch(1);
    return page;
}

namespace {

std::unique_ptr<QWidget> colorsPage()
{
    auto* grid = spacedGrid(18, 8);
    std::vector<std::pair<QString, QColor>> colors;
    // The catalogue's colours come first, under their own names, so a colour added there appears
    // without a change here. The ones that follow are defined in code and have to be listed by
    // hand.
    for (const QString& name : kit::AssetCatalog::colorNames())
        colors.emplace_back(name, kit::assetColor(name));
    colors.emplace_back(QStringLiteral("popoverBorder"), QuivenColor::popoverBorder().qColor());
    colors.emplace_back(QStringLiteral("popoverShadow"), QuivenColor::popoverShadow().qColor());
    colors.emplace_back(QStringLiteral("popoverGray"), kit::popoverGray());
    colors.emplace_back(QStringLiteral("popoverFrameGray"), kit::popoverFrameGray());
    colors.emplace_back(QStringLiteral("separator"), kit::separatorColor());
    colors.emplace_back(QStringLiteral("darkGray"), kit::darkGrayColor());
    colors.emplace_back(QStringLiteral("controlText"), kit::controlTextColor());
    colors.emplace_back(QStringLiteral("text"), kit::textColor());
    colors.emplace_back(QStringLiteral("gray"), kit::grayColor());
    colors.emplace_back(QStringLiteral("textBackground"), kit::textBackgroundColor());
    const int perColumn = 8;
    for (size_t i = 0; i < colors.size(); ++i) {
        // The list runs down the page before it runs across, eight to a column, and each entry
        // takes two grid columns for swatch and caption: entry 10 goes to row 2, with the swatch
        // in column 2 and the caption in column 3.
        const int row = int(i) % perColumn;
        const int col = int(i) / perColumn * 2;
        grid->addWidget(swatch(colors[i].second), row, col);
        grid->addWidget(caption(colors[i].first + QStringLiteral("  ") + colors[i].second.name(QColor::HexArgb)), row, col + 1);
    }
    return pageWidget(QStringLiteral("Colours"), grid);
}

std::unique_ptr<QWidget> fontsPage()
{
    auto* column = new QVBoxLayout;
    const std::pair<QuivenFont, const char*> faces[] = {
        {QuivenFont::regular(15), "regular"}, {QuivenFont::italic(15), "italic"},
        {QuivenFont::medium(15), "medium"},   {QuivenFont::mediumItalic(15), "mediumItalic"},
        {QuivenFont::bold(15), "bold"},       {QuivenFont::boldItalic(15), "boldItalic"}};
    for (const auto& [face, name] : faces) {
        // The text holds a dash, curly quotes and a degree sign besides plain letters and digits,
        // so a face that lacks them gives itself away. It starts with the font name that the face
        // reports, while the caption above shows the name of the function that made it.
        auto* sample = new QLabel(face.fontName() + QStringLiteral(" \u2014 Container \u201cArchive\u201d 1.92 TB, 12 \u00b0C"));
        sample->setFont(kit::font(face));
        column->addWidget(caption(QString::fromLatin1(name)));
        column->addWidget(sample);
    }
    auto* small = new QLabel(QStringLiteral("Clear Sans at 12 points, the button label size"));
    small->setFont(kit::font(QuivenFont::regular(12)));
    column->addWidget(small);
    return pageWidget(QStringLiteral("Fonts"), column);
}

// An image drawn by the kit, at its own size unless given one.
class ImageTile : public QWidget {
public:
    // The image is drawn into the tile's whole rectangle, so the size given here, not the image's
    // own, sets the scale.
    ImageTile(kit::Image image, QSize size, QColor tint) : image_(std::move(image)), tint_(tint) { setFixedSize(size); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        image_.draw(p, QRectF(rect()), tint_);
    }

private:
    kit::Image image_;
    QColor tint_;
};

std::unique_ptr<QWidget> imagesPage()
{
    auto* grid = spacedGrid(16, 16);
    int i = 0;
    for (const QString& name : kit::AssetCatalog::imageNames()) {
        // The name comes from the catalogue's own list, and the result is used without a test, so
        // each listed name must resolve to an image.
        auto image = kit::Image::named(name);
        QSize size = image->size().toSize();
        // The backdrop gets a fixed size whatever its own is. Others narrower than 48 pixels are
        // tripled to make details visible: 20 x 20 becomes 60 x 60, while an image 48 wide keeps
        // its size.
        if (name == QStringLiteral("backdrop"))
            size = QSize(240, 150);
        else if (size.width() < 48)
            size *= 3;
        auto* cell = new QVBoxLayout;
        cell->addWidget(new ImageTile(*image, size, kit::controlTextColor()), 0, Qt::AlignHCenter);
        cell->addWidget(caption(name + (image->isTemplate() ? QStringLiteral(" (template)") : QString())), 0, Qt::AlignHCenter);
        // Four to a line. Bottom alignment keeps the captions of a line level although the images
        // above them differ in height.
        grid->addLayout(cell, i / 4, i % 4, Qt::AlignBottom);
        ++i;
    }
    return pageWidget(QStringLiteral("Images"), grid);
}

std::unique_ptr<QWidget> symbolsPage()
{
    auto* grid = spacedGrid(20, 10);
    const std::pair<const char*, QColor> tints[] = {{"controlText", kit::controlTextColor()},
                                                    {"Peru", QuivenColor(QuivenColor::Case::Peru).qColor()},
                                                    {"Olive", QuivenColor(QuivenColor::Case::Olive).qColor()}};
    int row = 0;
    for (const QString& name : kit::AssetCatalog::symbolNames()) {
        auto symbol = kit::Image::systemSymbol(name);
        grid->addWidget(caption(name), row, 0);
        int col = 1;
        // Three tints at two sizes fill columns 1 to 6, next to the name in column 0: the second
        // tint's 32-pixel sample is in column 4.
        for (const auto& [tintName, tint] : tints) {
            for (double side : {16.0, 32.0}) {
                // The symbol is configured for the side it is drawn at, so the tile's rectangle
                // and the requested size agree.
                auto sized = symbol->withSymbolConfiguration({side});
                grid->addWidget(new ImageTile(*sized, QSize(int(side), int(side)), tint), row, col++, Qt::AlignCenter);
            }
        }
        ++row;
    }
    // After the loop, row is the first free one, so the tint names form a line below the last
    // symbol. Each spans the two columns of its tint, which start at 1, 3 and 5.
    int col = 1;
    for (const auto& [tintName, tint] : tints) {
        grid->addWidget(caption(QString::fromLatin1(tintName)), row, col, 1, 2, Qt::AlignCenter);
        col += 2;
    }
    return pageWidget(QStringLiteral("Symbols"), grid);
}

std::unique_ptr<QWidget> alertsPage()
{
    auto* grid = spacedGrid(20, 20);
    // The three cover different shapes of alert: the first has a message alone, with no button
    // added and the style left at its default; the second has three buttons, one of them
    // destructive; the third has an accessory view under its text.
    std::vector<Alert> alerts(3);
    alerts[0].windowTitle = "Rename";
    alerts[0].messageText = "The container was renamed.";
    alerts[1].style = AlertStyle::critical;
    alerts[1].windowTitle = "Erase";
    alerts[1].messageText = "Erase the device \u201cDorvex-2F1A\u201d?";
    alerts[1].informativeText = "Every container on the device and all its data are lost. This cannot be undone.";
    alerts[1].addButton("Erase").hasDestructiveAction = true;
    alerts[1].addButton("Not Now");
    alerts[1].addButton("Cancel");
    alerts[2].style = AlertStyle::warning;
    alerts[2].windowTitle = "New Container";
    alerts[2].messageText = "The attach failed. Force the attach?";
    alerts[2].informativeText = "Another host still holds the container.";
    alerts[2].addButton("Force");
    alerts[2].addButton("Cancel");
    auto link = std::make_shared<QLabel>(QStringLiteral("<a href=\"#\">Learn more about sharing containers</a>"));
    alerts[2].accessoryView = link;
    int i = 0;
    for (const Alert& alert : alerts) {
        // The dialog lives for one pass of the loop and is never run; the page keeps its picture.
        // Two stand in a line, so the third goes to row 1, column 0.
        kit::AlertDialog dialog(alert);
        grid->addWidget(snapshot(dialog), i / 2, i % 2, Qt::AlignTop | Qt::AlignLeft);
        ++i;
    }
    return pageWidget(QStringLiteral("Alerts"), grid);
}

std::unique_ptr<QWidget> buttonsPage()
{
    auto* grid = spacedGrid(28, 6);
    struct Look {
        const char* name;
        QString title;
        QSize size;
        ButtonConfig config;
    };
    // A title is given only where the configuration doesn't carry the text itself; the others
    // leave it empty. The sizes are chosen for each sample, because the button is fixed to them
    // and its text must fit or wrap within that width.
    const Look looks[] = {
        {"basicBordered", QStringLiteral("Done"), QSize(96, 30), ButtonConfig::basicBordered{}},
        {"notBorderedWithImage", QStringLiteral("Register Device"), QSize(150, 24),
         ButtonConfig::notBorderedWithImage{QStringLiteral("exclamationmark.triangle.fill"), QuivenColor::Case::Peru}},
        // Two lines at most, the second cut with an ellipsis: wide enough for the whole text.
        {"notBorderedWithImage (two lines)", QString(), QSize(320, 42),
         ButtonConfig::notBorderedWithImage{QStringLiteral("exclamationmark.triangle.fill"), QuivenColor::Case::Peru, true,
                                            QStringLiteral("Not registered with your organisation, so it cannot be shared")}},
        {"notBorderedWithMultilineOnly", QString(), QSize(150, 42),
         ButtonConfig::notBorderedWithMultilineOnly{QStringLiteral("Shared with 2 hosts on this device"),
                                                    QuivenColor(QuivenColor::Case::TitlePurple).qColor()}},
        {"notBorderedWithSystemImageOnly", QString(), QSize(28, 28),
         ButtonConfig::notBorderedWithSystemImageOnly{QStringLiteral("externaldrive"), kit::SymbolConfiguration{22},
                                                      QuivenColor::Case::Olive}},
        {"notBorderedWithImageOnly", QString(), QSize(48, 30),
         ButtonConfig::notBorderedWithImageOnly{QStringLiteral("ssd_075"), QuivenColor::Case::Olive}},
    };
    int row = 0;
    for (const Look& look : looks) {
        auto* button = new QuivenButton;
        button->setText(look.title);
        button->setFont(kit::font(QuivenFont::regular(12)));
        // Fixed, so the grid can't stretch a button and change where its text wraps.
        button->setFixedSize(look.size);
        button->configure(look.config);
        grid->addWidget(caption(QString::fromLatin1(look.name)), row, 0, Qt::AlignVCenter);
        grid->addWidget(button, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    }
    return pageWidget(QStringLiteral("Buttons"), grid);
}

std::unique_ptr<QWidget> menusPage()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    // Both menus are local and own the items created with them as parent, so everything is
    // destroyed on return. That works because the row receives only snapshots.
    QMenu devices;
    auto* attach = new ActionMenuItem(QStringLiteral("Attach"), QKeySequence(QStringLiteral("Ctrl+T")), &devices);
    auto* detach = new ActionMenuItem(QStringLiteral("Detach"), {}, &devices);
    auto* force = new ActionMenuItem(QStringLiteral("Force Detach"), {}, &devices);
    // Sets this item apart from the plain Detach above it, so both forms can be compared in one
    // picture.
    force->setForce(true);
    devices.addAction(attach);
    devices.addAction(detach);
    devices.addAction(force);
    devices.addSeparator();
    devices.addAction(new ActionMenuItem(QStringLiteral("Eject"), QKeySequence(QStringLiteral("Ctrl+E")), &devices));
    row->addWidget(snapshot(devices), 0, Qt::AlignTop);

    QMenu share;
    share.addAction(new CustomActionMenuItem(QStringLiteral("Share Container"), MenuItemIconType::icon(QStringLiteral("share")),
                                             {}, nullptr, &share));
    // No icon at all, unlike the items below, which ask for an indent of level 1 and 2; together
    // they show how the text lines up in each case.
    share.addAction(new CustomActionMenuItem(QStringLiteral("Hosts on this device"), std::nullopt, {}, nullptr, &share));
    share.addAction(new CustomActionMenuItem(QStringLiteral("studio-mac"), MenuItemIconType::indented(1), {}, nullptr, &share));
    share.addAction(new CustomActionMenuItem(QStringLiteral("render-node"), MenuItemIconType::indented(2), {}, nullptr, &share));
    share.addSeparator();
    // This row's content is a widget made by the function passed in, here an italic label, and not
    // a text drawn by the menu item.
    share.addAction(new ContentViewMenuItem(
        QStringLiteral("Sessions"), {}, false, {4, 16, 4, 16},
        [] {
            auto* label = new QLabel(QStringLiteral("Handing over \u201cArchive\u201d\u2026"));
            label->setFont(kit::font(QuivenFont::italic(12)));
            label->setStyleSheet(QStringLiteral("color: #b9a3d6"));
            return label;
        },
        {}, &share));
    // Nothing hovers over a menu that is only grabbed, so an item is made active by hand to show
    // the highlight. Index 2 is "studio-mac"; a new item added before it would move the highlight
    // to another one.
    share.setActiveAction(share.actions().at(2));
    row->addWidget(snapshot(share), 0, Qt::AlignTop);
    row->addStretch(1);
    return pageWidget(QStringLiteral("Menus"), row);
}

}  // namespace

const std::vector<Page>& pages()
{
    // Built once, on the first call, and shared by later ones, so the returned reference stays
    // valid. The entries hold functions, not widgets: listing the pages creates none of them, and
    // calling an entry makes a new page. A new page has to be added here to be found.
    static const std::vector<Page> all = {
        {QStringLiteral("colors"), colorsPage},   {QStringLiteral("fonts"), fontsPage},
        {QStringLiteral("images"), imagesPage},   {QStringLiteral("symbols"), symbolsPage},
        {QStringLiteral("alerts"), alertsPage},   {QStringLiteral("buttons"), buttonsPage},
        {QStringLiteral("menus"), menusPage},
        {QStringLiteral("palette"), palettePage},
        {QStringLiteral("gradients"), gradientsPage},
        {QStringLiteral("table-devices"), tableDevicesPage},
        {QStringLiteral("table-usage"), tableUsagePage},
        {QStringLiteral("table-headers"), tableHeadersPage},
        {QStringLiteral("custom-window"), customWindowPage},
        {QStringLiteral("popovers"), popoversPage},
        {QStringLiteral("animator"), animatorPage},
        {QStringLiteral("small-views"), smallViewsPage},
        {QStringLiteral("small-controls"), smallControlsPage},
        {QStringLiteral("progress"), progressPage},
        {QStringLiteral("rich-text"), richTextPage},
        {QStringLiteral("background"), backgroundPage},
        {QStringLiteral("device-list"), deviceListPage},
        {QStringLiteral("license-sheet"), licenseSheetPage},
        {QStringLiteral("usage-fault-row"), usageFaultRowPage},
        {QStringLiteral("handoff"), handoffPage},
        {QStringLiteral("onboarding-kit"), onboardingKitPage},
    };
    return all;
}

}  // namespace quiven::gallery
