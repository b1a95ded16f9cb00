/*
 * Shows the details of a device or a container in a sheet that fits its height to its rows.
 * present builds the scene, sets the GUIDs and the client, loads the view and begins the sheet; on
 * appearing, the controller registers for driver changes and fills the grid afresh. A change
 * arrives through the client's callback, hops to the main queue and ends the sheet if its subject
 * is gone. The registration lasts until the view disappears or the controller is destroyed,
 * whichever comes first.
 */
#include "ui/dialogs/views/InfoController.h"

#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/kit/Image.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"

#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtGui/QResizeEvent>
#include <QtGui/QFont>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayoutItem>
#include <QtWidgets/QPushButton>

#include <algorithm>

#include <fmt/format.h>

namespace quiven {

using platform::dispatch::Queue;

namespace {

constexpr int kMinimumHeight = 200;
constexpr int kSheetWidth = 460;

// A value of the grid: selectable text on one line, cut at its tail with "…" when the column is
// narrower than the text; the whole text is kept for copying and for tests.
class ValueLabel : public QLabel {
public:
    ValueLabel(const QString& text, bool selectable, QWidget* parent) : QLabel(parent), full_(text)
    {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // With the Ignored policy the layout may make the label narrower than its text; otherwise
        // a long value would widen the sheet instead of being cut.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        if (selectable)
            setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setToolTip(text);
        // The text was not given to QLabel, so without this call the label would stay empty until
        // its first resize.
        elide();
    }
    const QString& fullText() const { return full_; }
    // Measured on the whole text, not on the cut one: a text 300 pixels wide gives 304 even while
    // only 120 pixels of it are shown.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(full_) + 4, QLabel::sizeHint().height()}; }

protected:
    // Each resize cuts again from the full text, so a label that grows wider gets its missing tail
    // back.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(width(), 1));
        // setText asks for a new layout, which may resize the label and lead back here. Skipping
        // an unchanged text ends that round.
        if (shown != text())
            setText(shown);
    }
    QString full_;
};

// Plain text keeps a name that contains angle brackets from being read as markup.
QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

InfoController::InfoController(QWidget* parent)
    : ViewController(parent),
      titleDeviceFormat(InfoContents::titleDeviceFormat()),
      titleContainerFormat(InfoContents::titleContainerFormat())
{
    setObjectName("infoController");
}

// For a controller destroyed while still registered; after viewWillDisappear the name is empty and
// this does nothing.
InfoController::~InfoController() { removeCallback(); }

void InfoController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::infoController, SceneIdentifier::infoWindow, []() -> QObject* {
        auto* window = new SheetWindow;
        window->setObjectName("infoWindow");
        // Only a starting size: resizeToFit later keeps the width and sets the height from the
        // content.
        window->resize(kSheetWidth, kMinimumHeight);
        return new WindowController(window, new InfoController);
    });
}

void InfoController::present(QWidget* on, const std::string& fguid, const std::optional<std::string>& nguid,
                             std::weak_ptr<DriverClient> dataSource, std::function<void()> completion)
{
    // Refers to the completion by reference, so it may be used only before the completion is moved
    // into the sheet's handler further down.
    auto fail = [&] {
        if (completion)
            completion();
    };
    if (!on)
        return fail();
    WindowController* controller =
        StoryboardManager::instantiateWindowController(StoryboardName::infoController, SceneIdentifier::infoWindow);
    auto* info = controller ? dynamic_cast<InfoController*>(controller->contentViewController()) : nullptr;
    // The window is reached through the controller, so it is deleted first, while the controller
    // can still name it.
    if (!controller || !controller->window() || !info) {
        if (controller)
            delete controller->window();
        delete controller;
        return fail();
    }
    // The window owns its controller from here on.
    controller->setParent(controller->window());
    // These must be set before the sheet begins, because viewWillAppear reads them to register and
    // to fill the grid.
    info->fguid = fguid;
    info->nguid = nguid;
    info->dataSource = std::move(dataSource);
    // Loading the view now lets viewDidLoad give the window a first fitting size before the sheet
    // begins.
    info->loadViewIfNeeded();
    info->updateGeometry();
    QDialog* window = controller->window();
    // The handler runs while the window is ending, so the window is deleted later and not on the
    // spot; the controller, its child, goes with it. The guarded pointer covers a window that is
    // already gone.
    kit::beginSheet(on, window, [window = QPointer<QDialog>(window), completion = std::move(completion)](int) {
        if (window)
            window->deleteLater();
        if (completion)
            completion();
    });
}

void InfoController::viewDidLoad()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    infoImage = new kit::ImageView(this);
    infoImage->setFixedSize(64, 64);
    header->addWidget(infoImage, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    infoTitle = plainLabel(this);
    QFont bold = infoTitle->font();
    bold.setBold(true);
    // Relative to the platform's font: 10 points become 11.5.
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    infoTitle->setFont(bold);
    infoTitle->setWordWrap(true);
    infoSubtitle1 = plainLabel(this);
    infoSubtitle2 = plainLabel(this);
    titles->addWidget(infoTitle);
    titles->addWidget(infoSubtitle1);
    titles->addWidget(infoSubtitle2);
    titles->addStretch(1);
    header->addLayout(titles, 1);
    layout->addLayout(header);
    layout->addSpacing(20);

    infoGrid = new QGridLayout;
    infoGrid->setHorizontalSpacing(8);
    infoGrid->setVerticalSpacing(8);
    // The value column takes the spare width, so the titles keep their own width and the values
    // get the rest.
    infoGrid->setColumnStretch(1, 1);
    layout->addLayout(infoGrid);
    layout->addSpacing(12);
    // Takes up the height left over when there are few rows, which keeps the button at the foot.
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    okButton = new QPushButton(QString::fromStdString(L10n::text("ALERT_CONFIRM_OK", "OK", "OK")), this);
    okButton->setDefault(true);
    buttons->addWidget(okButton);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, [this] { okButtonClicked(); });

    resizeToFit();
}

void InfoController::viewWillAppear()
{
    auto client = dataSource.lock();
    // Each shown sheet follows the changes under a name of its own: two Info sheets may be up at
    // once (over the main window and over the status tab), and a name registered twice stops the
    // program.
    if (client && callbackName_.empty()) {
        callbackName_ = fmt::format("InfoController-{}", static_cast<const void*>(this));
        // Kept apart from dataSource, a public field that could be set anew, so that the removal
        // reaches the client that holds the registration.
        registeredWith_ = client;
        client->addCallback(callbackName_, [weak = QPointer<InfoController>(this)](DriverChange) {
            Queue::main().async([weak] {
                if (weak)
                    weak->driverChanged();
            });
        });
    }
    // Cleared first, so that with no client or an empty fguid the sheet stays blank instead of
    // showing values from an earlier appearance.
    clearInfo();
    if (client && !fguid.empty())
        show(nguid ? InfoContents::container(*client, fguid, *nguid) : InfoContents::device(*client, fguid));
    updateGeometry();
    update();
}

void InfoController::viewWillDisappear() { removeCallback(); }

void InfoController::removeCallback()
{
    // An empty name means not registered, which makes repeated calls do nothing. If the client is
    // gone, the name is still cleared below, so a later appearance can register again.
    if (callbackName_.empty())
        return;
    if (auto client = registeredWith_.lock())
        client->removeCallback(callbackName_);
    callbackName_.clear();
    registeredWith_.reset();
}

void InfoController::show(const InfoContent& content)
{
    infoImage->setImage(kit::Image::named(QString::fromStdString(content.imageName)));
    infoTitle->setText(QString::fromStdString(content.title));
    infoSubtitle1->setText(QString::fromStdString(content.subtitle1));
    infoSubtitle2->setText(QString::fromStdString(content.subtitle2));
    // The rows come last because setRows measures the sheet, and the titles have to be in place to
    // be counted.
    setRows(content.rows);
}

void InfoController::clearInfo()
{
    infoImage->setImage(std::nullopt);
    infoTitle->clear();
    infoSubtitle1->clear();
    infoSubtitle2->clear();
    setRows({});
}

void InfoController::setRows(const std::vector<InfoItem>& rows)
{
    // takeAt removes the item from the grid but leaves its widget a child of this controller, so
    // both are deleted. The next item then moves to index 0, and the loop ends at the null of an
    // empty grid.
    while (QLayoutItem* item = infoGrid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int row = 0;
    for (const InfoItem& item : rows) {
        QLabel* title = plainLabel(this);
        title->setText(QString::fromStdString(item.title));
        title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Fixed, so that a narrow sheet shortens the value and not its title.
        title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        auto* value = new ValueLabel(QString::fromStdString(item.value), item.selectable, this);
        infoGrid->addWidget(title, row, 0, Qt::AlignRight);
        infoGrid->addWidget(value, row, 1);
        // Shown now, not on the layout's later turn, so that the height worked out below counts
        // them.
        title->show();
        value->show();
        ++row;
    }
    resizeToFit();
}

std::vector<std::pair<QString, QString>> InfoController::shownRows() const
{
    std::vector<std::pair<QString, QString>> out;
    if (!infoGrid)
        return out;
    // Positions are asked of the grid and not derived from the index. With two rows there are four
    // items; item 2 lies in row 1, so the list grows to two entries before its title is stored.
    for (int i = 0; i < infoGrid->count(); ++i) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        infoGrid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        QWidget* widget = infoGrid->itemAt(i)->widget();
        if (size_t(row) >= out.size())
            out.resize(size_t(row) + 1);
        // ValueLabel is tested first because it is a QLabel too; in the other order each value
        // would overwrite its title.
        if (auto* value = dynamic_cast<ValueLabel*>(widget))
            out[size_t(row)].second = value->fullText();
        else if (auto* title = qobject_cast<QLabel*>(widget))
            out[size_t(row)].first = title->text();
    }
    return out;
}

void InfoController::resizeToFit()
{
    // Makes the layout take in pending changes now, so that the size hint below reflects the
    // current rows.
    if (QLayout* own = layout())
        own->activate();
    // A hint of 150 gives 200, one of 260 stays 260. The same step shrinks the sheet again when
    // rows go away.
    const int height = std::max(kMinimumHeight, sizeHint().height());
    // window() returns the widget itself when it has no window around it; the controller then
    // resizes itself, to at least kSheetWidth.
    QWidget* sheet = window() != this ? window() : nullptr;
    const int wide = sheet ? sheet->width() : std::max(QWidget::width(), kSheetWidth);
    // Set before the sheet is asked for its minimum size, so that the answer takes this height
    // into account.
    setMinimumHeight(height);
    if (sheet)
        sheet->resize(wide, std::max(height, sheet->minimumSizeHint().height()));
    else
        resize(wide, height);
}

void InfoController::driverChanged()
{
    auto* sheet = qobject_cast<QDialog*>(window());
    // A change queued before the sheet ended may arrive afterwards; without a sheet parent there
    // is nothing left to end.
    if (!sheet || !kit::sheetParent(sheet))
        return;
    auto client = dataSource.lock();
    // A client that no longer exists counts as a subject that is gone. Other changes leave the
    // shown values alone; they are read again at the next appearance.
    if (!client || InfoContents::isGone(*client, fguid, nguid))
        kit::endSheet(sheet, 1);
}

// A click that arrives after the sheet has ended finds no sheet parent and does nothing. The
// handler set in present ignores the response code, so 1 here and in driverChanged leads to the
// same completion.
void InfoController::okButtonClicked()
{
    auto* sheet = qobject_cast<QDialog*>(window());
    if (sheet && kit::sheetParent(sheet))
        kit::endSheet(sheet, 1);
}

}  // namespace quiven
