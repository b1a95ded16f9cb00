/*
 * Holds helpers that other gallery pages also use for captions and window pictures, and builds the
 * pages for the kit's windows, popovers, fades, small views, controls, progress bars, rich text
 * and background. Views that fit in a layout go onto the page live. Windows are shown, grabbed
 * into a pixmap and closed, so the page keeps only their picture. States that depend on time are
 * reached by moving an animation or by supplying a clock, not by waiting. Each page function fills
 * a layout and hands it to pageWidget() with a title.
 */
#include "KitViewPages.h"

#include "GalleryPages.h"

#include "ui/kit/Animator.h"
#include "ui/kit/CustomPopoverPresenter.h"
#include "ui/kit/CustomWindow.h"
#include "ui/kit/DeviceColorCircleView.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/NoAutofillSecureTextField.h"
#include "ui/kit/NumbersOnlyFormatter.h"
#include "ui/kit/PopoverView.h"
#include "ui/kit/PopoverWindow.h"
#include "ui/kit/ProgressBarView.h"
#include "ui/kit/QuivenBackgroundView.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/QuivenTextView.h"
#include "ui/kit/SubHeadingRowView.h"
#include "ui/kit/core/DeviceIconName.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace quiven::gallery {

namespace {

// A stand-in for a caller's view: a line of text and a small button.
QWidget* sampleContent(const QString& text)
{
    // The content is returned without a parent, so whoever receives it must take it over. The
    // label and button belong to it through its layout.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(new QLabel(text));
    column->addWidget(new QPushButton(QStringLiteral("Cancel")), 0, Qt::AlignRight);
    return content;
}

}  // namespace

QLabel* note(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(kit::font(QuivenFont::regular(11)));
    label->setStyleSheet(QStringLiteral("color: #a6a6a6"));
    return label;
}

// The box becomes the parent of the view, so callers pass a view that nothing else owns. Left
// alignment keeps the view at its own width when the caption is wider, and the zero margins keep
// its edge in line with the caption.
QWidget* captioned(QWidget* view, const QString& text)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(view, 0, Qt::AlignLeft);
    column->addWidget(note(text));
    return box;
}

// The label holds a copy of the pixels, so the window may be closed or destroyed as soon as this
// returns. The label has no parent yet; captioned() gives it one.
QLabel* windowPicture(QWidget& window)
{
    QPixmap picture = window.grab();
    QPainter p(&picture);
    p.setPen(QColor(255, 255, 255, 50));
    // An outline drawn on the full rectangle would put its right and bottom lines just outside the
    // picture. For a 400 x 200 picture the adjusted lines fall on x = 399 and y = 199.
    p.drawRect(QRectF(picture.rect()).adjusted(0, 0, -1, -1));
    p.end();
    auto* label = new QLabel;
    label->setPixmap(picture);
    return label;
}

// Both windows are locals that end with this function. The row receives only their pictures, which
// are taken while the windows are shown.
std::unique_ptr<QWidget> customWindowPage()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    CustomWindow capture(QString(), sampleContent(QStringLiteral("Capturing the device logs\u2026")));
    capture.show();
    row->addWidget(captioned(windowPicture(capture), QStringLiteral("defaults: 400 x 200, close refused, miniaturise, no zoom")),
                   0, Qt::AlignTop);
    // Options that are not named here keep their defaults, so this sample differs from the first
    // in size, close button and title bar.
    CustomWindow keychain(QStringLiteral("Keychain Debug"), sampleContent(QStringLiteral("3 items in \u201ccom.quiven.devices\u201d")),
                          CustomWindowOptions{.size = {300, 160}, .isCloseButtonEnabled = true, .hidesTitleBar = true});
    keychain.show();
    row->addWidget(captioned(windowPicture(keychain), QStringLiteral("300 x 160, closable, title hidden")), 0, Qt::AlignTop);
    row->addStretch(1);
    capture.close();
    keychain.close();
    return pageWidget(QStringLiteral("Custom window"), row);
}

// For each sample a small main window is shown, the shared presenter opens a popover over it, and
// the two are grabbed separately and painted into one picture. The presenter and the kit's main
// window are shared state, so each pass puts them back before the next begins.
std::unique_ptr<QWidget> popoversPage()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    struct Sample {
        bool hasArrow;
        ArrowPosition arrow;
        bool topLeft;
        const char* text;
    };
    const Sample samples[] = {{true, ArrowPosition::top, true, "arrow on top: tip level with the point (+), panel from its x"},
                              {true, ArrowPosition::bottom, false, "arrow at the bottom, origin placement"},
                              {false, ArrowPosition::top, true, "no arrow: padded content, no panel"}};
    for (const Sample& s : samples) {
        // Lives for one pass only. The kit is given its address below, so that has to be cleared
        // before the pass ends.
        QWidget main;
        main.setAutoFillBackground(true);
        main.setPalette(QPalette(QColor(0x2a, 0x2a, 0x2a)));
        main.setFixedSize(330, 230);
        main.show();
        kit::setMainWindow(&main);
        // The same point places the popover and the red cross, so the picture shows how they
        // relate. In a window 230 high, 190 is 40 up from the bottom, mirroring the 40 from the
        // top.
        const QPoint point(60, s.topLeft ? 40 : 190);
        PopoverWindow* window = CustomPopoverPresenter::shared().presentPopover(true, true, s.hasArrow, s.arrow);
        auto* content = new QLabel(QStringLiteral("Label text\n\u201cArchive 2\u201d"));
        content->setContentsMargins(12, 10, 12, 10);
        content->setFixedWidth(225);
        window->setContent(content, s.topLeft, point);
        window->show();
        // Gives both windows a turn to lay themselves out and settle their positions before they
        // are grabbed.
        QCoreApplication::processEvents();
        QPixmap picture = main.grab();
        QPainter p(&picture);
        // Turns the popover's screen position into one inside the main window's picture. With the
        // main window's area starting at (100, 100) and the popover at (160, 130), it is painted
        // at (60, 30).
        p.drawPixmap(window->pos() - main.mapToGlobal(QPoint(0, 0)), window->grab());
        // Drawn after the popover so that the cross stays visible where they overlap.
        p.setPen(QColor(0xff, 0x60, 0x60));
        p.drawLine(point - QPoint(5, 0), point + QPoint(5, 0));
        p.drawLine(point - QPoint(0, 5), point + QPoint(0, 5));
        p.end();
        auto* label = new QLabel;
        label->setPixmap(picture);
        row->addWidget(captioned(label, QString::fromLatin1(s.text)), 0, Qt::AlignTop);
        // Close first, then clear the main window, then run the deletions that closing may have
        // queued. Running them here means nothing queued is left to reach into this pass's main
        // window after it is gone. The popover and its content must not be used from here on.
        CustomPopoverPresenter::shared().closeAll();
        kit::setMainWindow(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QWidget popup;
    popup.setFixedSize(140, 60);
    // Added before the text label, because later siblings are stacked on top and the text has to
    // show over the view. Both are deleted with the popup, which is a local.
    auto* view = new PopoverView;
    view->setParent(&popup);
    auto* text = new QLabel(QStringLiteral("12.4 GB free"), &popup);
    text->move(16, 20);
    popup.show();
    row->addWidget(captioned(windowPicture(popup), QStringLiteral("popover view: grey popup")), 0, Qt::AlignTop);
    row->addStretch(1);
    return pageWidget(QStringLiteral("Popover windows"), row);
}

std::unique_ptr<QWidget> animatorPage()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    // Fades stopped part of the way, as the device status buttons pass through them.
    for (int step : {0, 50, 100, 150, 200}) {
        auto* button = new QPushButton(QStringLiteral("Locate"));
        button->setFixedWidth(90);
        Animator::shared().fade(button, false);
        // Only direct children are searched: an animation nested in a group is moved by its group
        // and must not be set on its own.
        for (auto* group : Animator::shared().findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly))
            if (group->state() == QAbstractAnimation::Running)
                group->setCurrentTime(step);
        // The alpha in the caption is read back from the button, not worked out from the step, so
        // it shows what the animator really set.
        row->addWidget(captioned(button, QStringLiteral("fade in, %1 ms, alpha %2").arg(step).arg(Animator::alphaValue(button), 0, 'f', 2)));
    }
    row->addStretch(1);
    return pageWidget(QStringLiteral("Animator (0.2 s, ease-in-ease-out)"), row);
}

std::unique_ptr<QWidget> smallViewsPage()
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(10);
    const std::pair<std::vector<QColor>, const char*> circles[] = {
        {{Qt::red, Qt::blue}, "red, blue"},
        {{QuivenColor(QuivenColor::Case::Peru).qColor()}, "Peru"},
        {{QuivenColor(QuivenColor::Case::Olive).qColor(), QuivenColor(QuivenColor::Case::QuivenPurple).qColor(),
          QuivenColor(QuivenColor::Case::TigersEye).qColor()},
         "Olive, QuivenPurple, TigersEye"}};
    int col = 0;
    for (const auto& [colors, name] : circles) {
        auto* circle = new DeviceColorCircleView(colors);
        grid->addWidget(circle, 0, col, Qt::AlignLeft);
        // The column moves on only after both the circle and its name are placed, which keeps each
        // name under its circle.
        grid->addWidget(note(QString::fromLatin1(name)), 1, col++);
    }
    auto* rows = new QWidget;
    rows->setFixedWidth(420);
    rows->setStyleSheet(QStringLiteral("background: #262626"));
    auto* column = new QVBoxLayout(rows);
    column->addWidget(new SubHeadingRowView(QString::fromLatin1(deviceIconName), QStringLiteral("Containers on this device")));
    column->addWidget(new SubHeadingRowView(QStringLiteral("ssd_075"), QStringLiteral("SSD 3 \u2014 75 % life left")));
    // Spans four columns, one more than the circles use, so the wide rows do not push the circles
    // apart.
    grid->addWidget(rows, 2, 0, 1, 4);
    grid->addWidget(note(QStringLiteral("sub-heading rows: 13 x 13 icon, 9 points to the grey title, full width")), 3, 0, 1, 4);
    // The spare width goes to the empty fourth column, and the circles stay together at the left.
    // A fourth circle would need this column and the spans changed.
    grid->setColumnStretch(3, 1);
    return pageWidget(QStringLiteral("Small views"), grid);
}

std::unique_ptr<QWidget> smallControlsPage()
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(10);
    auto* size = new QLineEdit;
    auto* formatter = new NumbersOnlyFormatter(size);
    formatter->setMaximumFractionDigits(2);
    size->setValidator(formatter);
    // The sample text uses both of the fraction digits that the formatter allows.
    size->setText(QStringLiteral("12.34"));
    size->setFixedWidth(160);
    grid->addWidget(note(QStringLiteral("size (GB), 2 fraction digits")), 0, 0);
    grid->addWidget(size, 0, 1);
    auto* password = new NoAutofillSecureTextField;
    password->setText(QStringLiteral("correct horse"));
    password->setFixedWidth(160);
    grid->addWidget(note(QStringLiteral("password, no autofill")), 1, 0);
    grid->addWidget(password, 1, 1);
    // Nothing is placed in the third column; it takes the spare width so that captions and fields
    // stay side by side.
    grid->setColumnStretch(2, 1);
    return pageWidget(QStringLiteral("Small controls"), grid);
}

// Each bar gets its own clock and its own tick function, so one page can show four moments of a
// 60-second run without waiting.
std::unique_ptr<QWidget> progressPage()
{
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    const auto start = std::chrono::system_clock::now();
    // elapsed is in seconds and is cut to whole seconds when the clock is built. finished takes
    // priority over it when the tick function runs.
    struct State {
        double elapsed;
        bool finished;
        const char* name;
    };
    const State states[] = {{0, false, "at start"}, {30, false, "after 30 of 60 s"}, {90, false, "after 90 of 60 s"},
                            {30, true, "finished after 30 s"}};
    for (const State& state : states) {
        auto model = std::make_shared<ProgressBarViewModel>();
        model->title = QStringLiteral("Capturing Logs");
        model->comment = QStringLiteral("Reading the device log pages (%1)").arg(QString::fromLatin1(state.name));
        // The bar starts when the page comes on screen: its clock reads the start for the two
        // readings that fix the start and end, then the state's time; its one tick comes at once.
        auto readings = std::make_shared<int>(0);
        // For the 30-second state the first two readings give start, which sets an end 60 seconds
        // later, and the third gives start + 30, half of the way. The 90-second state reads a time
        // past the end.
        const auto later = start + std::chrono::seconds(int(state.elapsed));
        platform::combine::PassthroughSubject<std::monostate> finished;
        auto* view = new ProgressBarView(
            model, 60, finished, [=] { return ++*readings <= 2 ? start : later; },
            [state, finished](double, std::function<void()> tick) {
                // The last state has 30 seconds elapsed but sends finished and no tick. The first
                // state does neither, so its bar stays as it started. The state is captured by
                // copy because the array is gone by the time the page is shown.
                if (state.finished)
                    finished.send({});
                else if (state.elapsed > 0)
                    tick();
                // No timer was started, so there is nothing to cancel and an empty handle is
                // enough.
                return platform::combine::AnyCancellable();
            });
        view->setFixedWidth(400);
        column->addWidget(view);
    }
    return pageWidget(QStringLiteral("Progress bar"), column);
}

std::unique_ptr<QWidget> richTextPage()
{
    // The HTML becomes a document fragment before the view receives it. The dark purple span is
    // there to show how the view adapts a given colour.
    auto* view = new QuivenTextView(QTextDocumentFragment::fromHtml(QStringLiteral(
        "<h3>quiven Utility Licence Agreement</h3>"
        "<p>Please read this agreement <b>before</b> you use the software. By clicking "
        "<i>Agree</i> you accept its terms.</p>"
        "<p><span style=\"color:#4b2a6e\">1. Licence.</span> You may install the software on any "
        "computer you own or control.</p>"
        "<p>2. Restrictions. You may not decompile or modify the firmware images it installs.</p>")));
    // The fixed size keeps the picture the same whatever the length of the text; text that does
    // not fit is left to the view's scroller.
    view->setFixedSize(460, 220);
    auto* column = new QVBoxLayout;
    column->addWidget(view);
    column->addWidget(note(QStringLiteral("read-only, bordered, 16-point inset, vertical scroller when needed; dark purple given, shown adapted")));
    return pageWidget(QStringLiteral("Rich text view"), column);
}

std::unique_ptr<QWidget> backgroundPage()
{
    auto* content = new QLabel(QStringLiteral("Welcome to quiven Utility"));
    content->setFont(kit::font(QuivenFont::bold(20)));
    content->setAlignment(Qt::AlignCenter);
    // The limit keeps the label well inside the 880 x 320 view, so the backdrop can be seen around
    // it.
    content->setMaximumSize(360, 80);
    auto* view = new QuivenBackgroundView(content);
    view->setFixedSize(880, 320);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    auto* column = new QVBoxLayout;
    column->addWidget(view);
    column->addWidget(note(QStringLiteral("880 x 320: backdrop 785 x 229 centred along the bottom, content centred over it")));
    return pageWidget(QStringLiteral("Background view"), column);
}

}  // namespace quiven::gallery
