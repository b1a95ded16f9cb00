/*
 * The constructor assembles a header with the URL field and, below it, a scrolling grid of tiles,
 * and ties each control to one of the four stored callbacks. Any of these may be empty, so each is
 * tested before it is called. Most choices are passed on directly from the click or the Return
 * key; adding an image first goes through the file picker, whose answer arrives later. The order
 * in which tiles are added fixes both their place in the grid and their position in tiles().
 */
#include "ui/label/EPDLogoEditorMenuView.h"

#include "foundation/L10n.h"
#include "ui/label/EditorStyle.h"
#include "ui/kit/FilePickerService.h"
#include "ui/kit/PlatformColor.h"
#include "ui/label/LogoEditorButtonView.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>
#include <QtCore/QList>

#include <optional>

namespace quiven {

using editor::semibold;

// Each name serves three purposes: it picks the tile's image, is shown as its tool tip, and is
// what didSelectIcon_ receives. Changing an entry changes all three, and changing the order moves
// the tiles. The list is built at the first call and lasts for the rest of the program, so the
// reference may be kept.
const QStringList& EPDLogoEditorMenuView::iconsLib()
{
    static const QStringList names = {
        QStringLiteral("aperture"),    QStringLiteral("bomb"),        QStringLiteral("cam A"),
        QStringLiteral("cam B"),       QStringLiteral("cam C"),       QStringLiteral("countdown 1"),
        QStringLiteral("countdown 2"), QStringLiteral("countdown 3"), QStringLiteral("film reel"),
        QStringLiteral("film roll"),   QStringLiteral("film strip"),  QStringLiteral("quiven"),
        QStringLiteral("tessuk 4"),    QStringLiteral("tessuk 8"),    QStringLiteral("slate"),
    };
    return names;
}

QString EPDLogoEditorMenuView::importMessage() { return QString::fromStdString(L10n::text("EPD_LOGO_EDITOR_IMPORT_MESSAGE", "Select a custom PNG image of size 48x48 pixels:", "")); }

EPDLogoEditorMenuView::EPDLogoEditorMenuView(UpdateQRCode didUpdateQRCode, ImportIcon didImportIcon,
                                             SelectIcon didSelectIcon, Remove didRemove, QWidget* parent)
    : QWidget(parent),
      didUpdateQRCode_(std::move(didUpdateQRCode)),
      didImportIcon_(std::move(didImportIcon)),
      didSelectIcon_(std::move(didSelectIcon)),
      didRemove_(std::move(didRemove)),
      title_(new QLabel(QString::fromStdString(L10n::text("EPD_LOGO_EDITOR_TITLE", "Choose Icon", "")))),
      field_(new QLineEdit),
      area_(new QScrollArea)
{
    setObjectName(QStringLiteral("logoEditorMenu"));
    auto* outer = new QVBoxLayout(this);
    // No side margins here: the header brings its own 8 points, while the icon area uses the full
    // width.
    outer->setContentsMargins(0, 8, 0, 0);
    outer->setSpacing(8);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(8, 0, 8, 0);
    header->setSpacing(4);
    title_->setFont(semibold(12));
    QPalette primary = title_->palette();
    primary.setColor(QPalette::WindowText, kit::textColor());
    title_->setPalette(primary);
    header->addWidget(title_);
    field_->setPlaceholderText(QString::fromStdString(L10n::text("EPD_LOGO_EDITOR_URL_PLACEHOLDER", "Enter URL for QR Code", "")));
    // Only Return sends the URL, exactly as it stands in the field, also when it is empty. Typing
    // alone reports nothing.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (didUpdateQRCode_)
            didUpdateQRCode_(field_->text());
    });
    header->addWidget(field_);
    // Title and field were created without a parent. They become children of the view when their
    // layout joins the outer one.
    outer->addLayout(header);

    // The grid scrolls inside at most 140 points, without visible scroll bars.
    area_->setObjectName(QStringLiteral("logoEditorIcons"));
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid widget follows the width of the visible area, which lets the centred alignment of
    // the cells take effect.
    area_->setWidgetResizable(true);
    area_->setMinimumHeight(100);
    area_->setMaximumHeight(140);
    area_->viewport()->setAutoFillBackground(false);
    auto* grid = new QWidget;
    grid->setAutoFillBackground(false);
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 4, 0, 4);
    cells->setVerticalSpacing(gridSpacing);
    cells->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // Counts through all tiles: Add is 0, Remove is 1 and the icons run from 2 to 16. These 17
    // tiles fill five rows of three and a sixth row of two. With 58 points per row, 8 between rows
    // and 4 above and below, that makes 396 points, far more than the area's 140, hence the
    // scrolling.
    int index = 0;
    addTile(grid, index++, new LogoEditorButtonView(LogoEditorButtonType::action(LogoEditorActionType::addImage, [this] {
                importIcon();
            })),
            QString::fromStdString(L10n::text("Add Image", "Add Image", "")));
    addTile(grid, index++, new LogoEditorButtonView(LogoEditorButtonType::action(LogoEditorActionType::removeImage, [this] {
                if (didRemove_)
                    didRemove_();
            })),
            QString::fromStdString(L10n::text("Remove", "Remove", "")));
    for (const QString& name : iconsLib()) {
        // The name is captured by value, so each tile keeps its own.
        addTile(grid, index++, new LogoEditorButtonView(LogoEditorButtonType::image(name, [this, name] {
                    if (didSelectIcon_)
                        didSelectIcon_(name);
                })),
                name);
    }
    // Qt wants the widget's layout in place before setWidget(). From here on the scroll area owns
    // the grid and, through it, the tiles.
    area_->setWidget(grid);
    outer->addWidget(area_);
}

// The cast relies on the grid already having its QGridLayout, so that must be installed before the
// first call. Row and column follow from the index: 4 gives 4 / 3 = 1 and 4 % 3 = 1, the middle of
// the second row. The pointers in tiles_ do not own the tiles.
void EPDLogoEditorMenuView::addTile(QWidget* grid, int index, LogoEditorButtonView* tile, const QString& toolTip)
{
    tile->setFixedSize(gridCellSize, gridItemHeight);
    tile->setToolTip(toolTip);
    static_cast<QGridLayout*>(grid->layout())->addWidget(tile, index / columnCount, index % columnCount, Qt::AlignCenter);
    tiles_.push_back(tile);
}

void EPDLogoEditorMenuView::importIcon()
{
    // The panel may outlive the editor (its popover closes when the panel takes the focus):
    // the callback is taken along, not the view.
    auto didImportIcon = didImportIcon_;
    // No answer or an empty list leaves everything as it was. Otherwise the first file's URL is
    // handed on unopened, so reading and checking the image is up to the receiver.
    FilePickerService::pickFiles(importMessage(), std::nullopt, {QStringLiteral("png")}, false,
                                 [didImportIcon](std::optional<QList<QUrl>> files) {
                                     if (files && !files->isEmpty() && didImportIcon)
                                         didImportIcon(files->first());
                                 });
}

}  // namespace quiven
