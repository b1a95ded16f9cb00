// The element editors over four grid editors in one window, on a real layout service with a
// loaded layout: a click opens the editor in a popover below the element, and what the editor
// reports reaches the element's JSON, the renderer and the grids on screen. The text editor's
// pause is in the test's hands; the alert and the open panel are the test's.
#include "GridEditorFixture.h"
#include "ManualDebounce.h"

#include "alert/UserAlert.h"
#include "label/service/EPDLayout.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/UiShots.h"
#include "ui/kit/CustomPopoverPresenter.h"
#include "ui/kit/FilePickerService.h"
#include "ui/kit/Image.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/PopoverBackgroundShape.h"
#include "ui/kit/PopoverWindow.h"
#include "ui/label/EPDLogoEditorMenuView.h"
#include "ui/label/EPDTextEditorMenuView.h"
#include "ui/label/ImageWidget.h"
#include "ui/label/LogoEditorButtonView.h"
#include "ui/label/TextWidget.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace gridtest;
using labeltest::ManualDebounce;

namespace {

// A white P5 picture with a black frame, as base64.
std::string framedPGM(int width, int height)
{
    // A 32 x 20 picture has a header of 13 bytes, "P5\n32 20\n255\n", and then 640 pixel bytes,
    // row by row. Its frame makes 100 of them black: two rows of 32 and two columns of the 18 rows
    // between.
    QByteArray bytes = "P5\n" + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes.append(char(x == 0 || y == 0 || x == width - 1 || y == height - 1 ? 0 : 255));
    return bytes.toBase64().toStdString();
}

// Each state's grid: a title of the same name in all four, a time, a 32 x 20 logo and a QR code.
std::string gridJSON(const std::string& title)
{
    // The title is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
    // Tops are counted downward from the label's upper edge.
    return R"({"title":{"kind":"wText","text":")" + title + R"(","font":"${font.body}","top":6,"left":8},
  "seen":{"kind":"wTime","value":"${qvn.sync}","text":"%d %b %Y","font":"${font.tiny}","top":34,"left":8},
  "logo":{"kind":"wLogo","data":")" + framedPGM(32, 20) + R"(","top":60,"left":8},
  "code":{"kind":"wCode","text":"first","scale":2,"top":60,"left":150}})";
}

// One byte per pixel, row after row, so pixel (x, y) is at y * width + x. QByteArray hands out
// char, which may be signed; cast to uint8_t before comparing brightness.
struct PGM {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};

// The picture of a "data" member: its header and its pixels.
std::optional<PGM> decodePGM(const std::string& base64)
{
    // fromBase64 skips characters that are not base64 instead of failing, so bad input shows up
    // only in the checks that follow.
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(base64));
    if (!bytes.startsWith("P5\n"))
        return std::nullopt;
    // For "P5\n32 20\n255\n" the size line ends at index 8, and mid(3, 5) gives "32 20".
    const int sizeEnd = bytes.indexOf('\n', 3);
    const QList<QByteArray> size = bytes.mid(3, sizeEnd - 3).split(' ');
    if (size.size() != 2 || bytes.mid(sizeEnd, 5) != "\n255\n")
        return std::nullopt;
    // The five bytes of "\n255\n" start at sizeEnd, so the pixels begin at 8 + 5 = 13.
    PGM out{size[0].toInt(), size[1].toInt(), bytes.mid(sizeEnd + 5)};
    // Both a cut-off picture and one with bytes left over are refused.
    if (out.pixels.size() != out.width * out.height)
        return std::nullopt;
    return out;
}

// Puts one grid view per state into a window and gives the tests the steps of an edit: click()
// opens the editor, type() fills its field, debounce.elapse() lets the preview through,
// drainMain() runs the queued change for the other grids, and settle() waits until the views have
// drawn again. During a preview the widget's JSON is ahead of the grid's, so elementOf() and
// gridText() may rightly disagree until a commit.
class ElementEditors : public GridEditorTest {
protected:
    void SetUp() override
    {
        // The base goes first, because the steps below already use what it provides, such as the
        // service.
        GridEditorTest::SetUp();
        debounce.install();
        UserAlert::setPresenter(alerts);
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("editorWindow"));
        window->resize(540, 360);
        window->setAutoFillBackground(true);
        // The popover needs a main window to open over; without one a click opens nothing.
        kit::setMainWindow(window.get());
        // One place per state, in the order of allEPDGridIDs(). Views of 240 x 146 leave gaps of
        // 20 between columns and 24 between rows: 20 + 240 = 260 and 20 + 146 = 166.
        const std::array<QPoint, 4> at = {QPoint(20, 20), QPoint(280, 20), QPoint(20, 190), QPoint(280, 190)};
        std::vector<std::shared_ptr<EPDGrid>> made;
        for (EPDGridID id : allEPDGridIDs())
            made.push_back(grid(id, gridJSON("Title")));
        layout = EPDLayout::make("Editing", made);
        // The layout is loaded before the views are made, so their grids are already known to the
        // service.
        service->loadLayout(*layout);
        for (size_t i = 0; i < made.size(); ++i) {
            views.push_back(std::make_unique<EPDGridContainerView>(service, made[i], QRect(at[i], QSize(240, 146)), window.get()));
            // A single counter serves all four views, so a commit in the wrong grid is counted as
            // well.
            views.back()->onWidgetChanged = [this] { ++changes; };
        }
        window->show();
        // Elements can be looked up and clicked only once each view has its first tree.
        for (auto& v : views)
            ASSERT_TRUE(settled(*v));
    }
    void TearDown() override
    {
        // Pending previews hold their widgets: let them go while the views still stand.
        debounce.tasks.clear();
        // Closing an editor can commit and queue work, so the queue is drained while the views
        // still exist.
        CustomPopoverPresenter::shared().closeAll();
        drainMain();
        // The views go before the window: a QWidget deletes its children, and the unique_ptrs
        // would then delete them a second time.
        views.clear();
        // The main window is a global pointer and must be cleared before the window it points to
        // is freed.
        kit::setMainWindow(nullptr);
        window.reset();
        drainMain();
        // The presenter, the debounce and the panel factory outlive a test, so each is put back
        // before the next one. The base is torn down last, in reverse of SetUp().
        UserAlert::setPresenter(nullptr);
        ManualDebounce::uninstall();
        FilePickerService::setPanelFactory({});
        GridEditorTest::TearDown();
    }

    // Works because SetUp() fills the views in the order of allEPDGridIDs(), which has to match
    // the raw values.
    EPDGridContainerView& viewOf(EPDGridID id) { return *views[rawValue(id)]; }
    // The reference is good only until a layout pass swaps in a new tree. Look the element up
    // again after settle().
    ElementWidget& elementOf(EPDGridID id, const std::string& name)
    {
        auto* found = element(*viewOf(id).rootGridWidget(), name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    // A press of the left button on the element's middle, as the pointer makes it.
    void click(EPDGridID id, const std::string& name)
    {
        auto& v = viewOf(id);
        const QRectF f = elementOf(id, name).frame();
        // Element frames count y upward from the label's lower edge, the viewport counts downward.
        // The logo, top 60 and height 20, has its centre at 76 in the frame and is pressed at 146
        // - 76 = 70.
        const QPointF at(f.center().x(), v.height() - f.center().y());
        QMouseEvent press(QEvent::MouseButtonPress, at, v.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // sendEvent delivers at once, so the popover is already open when click() returns. No
        // release is sent.
        QCoreApplication::sendEvent(v.viewport(), &press);
    }
    // The popover shown now, and the editor in it.
    static PopoverWindow* shownPopover()
    {
        PopoverWindow* shown = nullptr;
        // The presenter's list may hold windows that are gone or hidden; both are passed over, and
        // the last visible one is returned.
        for (const auto& w : CustomPopoverPresenter::shared().presentedUnknownWindows())
            if (w && w->isVisible())
                shown = w.data();
        return shown;
    }
    // Returns null both when no popover is open and when the open one holds another kind of
    // editor, so a test can tell the two editors apart by this call.
    template <class Editor>
    static Editor* shownEditor()
    {
        auto* popover = shownPopover();
        if (!popover)
            return nullptr;
        // The editors carry no meta-object of their own: found by their C++ type.
        for (QWidget* child : popover->findChildren<QWidget*>())
            if (auto* editor = dynamic_cast<Editor*>(child))
                return editor;
        return nullptr;
    }
    // The changed grids have drawn again: the queued changes have run and the layout passes
    // they asked for have swapped in new trees.
    void settle()
    {
        // Without this first drain the views might not yet know that they need a layout, and the
        // wait would end on the old tree.
        drainMain();
        for (auto& v : views)
            ASSERT_TRUE(test::processEventsUntil([&] {
                // A view is done when no layout is due, a tree is there and none of its loads is
                // still running.
                return !v->needsLayout() && v->rootGridWidget() && v->rootGridWidget()->loadsRunning() == 0;
            }));
        drainMain();
    }
    static std::string textOf(const EPDJSONValue& element)
    {
        const auto* members = element.dictionaryValue();
        if (!members || !members->count("text") || !members->at("text").stringValue())
            return "<none>";
        return *members->at("text").stringValue();
    }
    // Reads the grid's own JSON, which changes at a commit. For what a preview has changed, ask
    // the widget's epdElement().
    std::string gridText(EPDGridID id, const std::string& name)
    {
        return textOf(viewOf(id).grid()->widgets->dictionaryValue()->at(name));
    }
    // The dictionary is not copied: the reference points into the grid's JSON and must not be kept
    // across a further edit.
    const EPDJSONValue::Dictionary& gridMember(EPDGridID id, const std::string& name)
    {
        return *viewOf(id).grid()->widgets->dictionaryValue()->at(name).dictionaryValue();
    }
    // A state that cannot be redrawn gives an empty picture, which differs from any real one.
    std::vector<uint8_t> rendered(EPDGridID id) { return service->redraw(id).value_or(std::vector<uint8_t>{}); }
    std::array<std::vector<uint8_t>, 4> renderedAll()
    {
        std::array<std::vector<uint8_t>, 4> out;
        for (EPDGridID id : allEPDGridIDs())
            out[rawValue(id)] = rendered(id);
        return out;
    }
    // The dark pixels of the state's picture inside a rectangle of the label (y downward).
    int darkPixels(EPDGridID id, QRect area)
    {
        const QImage picture = viewOf(id).rootGridWidget()->layer()->contents();
        // QRect::bottom() and right() are the last row and column inside the rectangle, hence <=
        // in both loops.
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                dark += qGray(picture.pixel(x, y)) < 128 ? 1 : 0;
        return dark;
    }
    // The element's place on the label, y downward.
    QRect labelRect(EPDGridID id, const std::string& name)
    {
        const QRectF f = elementOf(id, name).frame();
        // Turns the upward frame into image rows: the logo's frame ends at 86, so its first row is
        // 146 - 86 = 60, the "top" of its JSON. Fractions are cut off, not rounded.
        return QRect(int(f.left()), int(146 - f.bottom()), int(f.width()), int(f.height()));
    }
    // The window with the popover over it, on a canvas as large as both.
    void shot(const std::string& name)
    {
        // Runs outstanding paint and layout events, so the grab shows the current state.
        QCoreApplication::processEvents();
        const QImage back = window->grab().toImage();
        // The canvas starts as the window's rectangle and grows to take in the popover, which may
        // reach past the window's edge. Both pictures are then placed relative to the canvas's
        // corner.
        QRect area(window->pos(), back.size());
        auto* popover = shownPopover();
        QImage front;
        if (popover) {
            front = popover->grab().toImage();
            area = area.united(QRect(popover->pos(), front.size()));
        }
        QImage image(area.size(), QImage::Format_ARGB32);
        image.fill(QColor(40, 40, 40));
        {
            // The painter lives in its own block so that it has finished before the image is
            // saved.
            QPainter painter(&image);
            painter.drawImage(window->pos() - area.topLeft(), back);
            if (popover)
                painter.drawImage(popover->pos() - area.topLeft(), front);
        }
        test::checkLayout(*window, name);
        if (popover)
            test::checkLayout(*popover, name);
        const auto path = test::uiShotsFolder("label") / (name + ".png");
        ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
    }
    // Sends one key at a time, as a person would, so each letter passes through the field's change
    // handling and restarts the pause before the preview. Nothing reaches the element until
    // debounce.elapse() or Return.
    void type(const QString& text)
    {
        auto* editor = shownEditor<EPDTextEditorMenuView>();
        ASSERT_NE(editor, nullptr);
        // The test's keyboard types ASCII only; other letters arrive as an input method's would.
        for (QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(editor->textField(), c.toLatin1());
            else
                editor->textField()->insert(QString(c));
        }
    }

    // Holds the waiting previews in tasks; elapse() runs them and returns how many there were.
    ManualDebounce debounce;
    // Shared with UserAlert; whatever would have been shown to the user is collected in its shown
    // list.
    std::shared_ptr<test::AnsweringAlertPresenter> alerts = std::make_shared<test::AnsweringAlertPresenter>();
    std::unique_ptr<QWidget> window;
    // Keeps the loaded layout alive for the whole test.
    std::shared_ptr<EPDLayout> layout;
    // Commits reported by all views together. Previews do not count.
    int changes = 0;
};

}  // namespace

TEST_F(ElementEditors, ATimeElementOpensEditTimeCentredBelowItWithTheArrowOnItsLowerEdge)
{
    auto& seen = elementOf(EPDGridID::busy, "seen");
    ASSERT_NE(dynamic_cast<TextWidget*>(&seen), nullptr);
    click(EPDGridID::busy, "seen");
    auto* editor = shownEditor<EPDTextEditorMenuView>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(seen.popoverIsPresented());
    EXPECT_TRUE(seen.isSelected());
    EXPECT_EQ(editor->titleLabel()->text(), "Edit Time");
    EXPECT_EQ(editor->width(), 225);
    // The field starts empty instead of showing the element's present text.
    EXPECT_EQ(editor->textField()->text(), "");
    // Change all is on from the start, so tests that want a single grid changed must clear it.
    EXPECT_TRUE(editor->changeAllCheckbox()->isChecked());
    auto* popover = shownPopover();
    EXPECT_TRUE(popover->hasArrow());
    EXPECT_EQ(popover->arrowPosition(), ArrowPosition::top);
    EXPECT_EQ(popover->parentWindow(), window.get());
    // The panel's middle is the element's, and its top lies one arrow below the element's lower
    // edge, where the arrow's tip is.
    auto& v = viewOf(EPDGridID::busy);
    const QRectF f = seen.frame();
    // In a frame that counts upward the lower edge is top(), the smaller y, so the point below the
    // element is height - top() in the viewport.
    const QPointF lowerMiddle = QPointF(v.viewport()->mapToGlobal(QPoint(0, 0))) + QPointF(f.center().x(), v.height() - f.top());
    const QPoint editorTopLeft = editor->mapToGlobal(QPoint(0, 0));
    // Half of the editor's width of 225 is 112.5. One pixel of tolerance allows for rounding to
    // whole window positions.
    EXPECT_NEAR(editorTopLeft.x() + 112.5, lowerMiddle.x(), 1.0);
    EXPECT_NEAR(editorTopLeft.y(), lowerMiddle.y() + PopoverBackgroundShape::arrowHeight, 1.0);
    shot("label-editor-text-open");

    // A ring and a text name their kinds too.
    click(EPDGridID::busy, "title");
    ASSERT_NE(shownEditor<EPDTextEditorMenuView>(), nullptr);
    EXPECT_EQ(shownEditor<EPDTextEditorMenuView>()->titleLabel()->text(), "Edit Text");
}

TEST_F(ElementEditors, WithChangeAllTheElementOfThatNameChangesInEveryGridEditorAndInTheRenderer)
{
    // Pictures taken before the edit; without them a change in the renderer could not be told from
    // its first output.
    const auto before = renderedAll();
    click(EPDGridID::busy, "title");
    type(QString::fromUtf8("D\u00e9j\u00e0 vu"));
    // Seven characters were typed but one preview is due, as each key replaces the waiting one.
    // The expected text has lost its accents: the letters are reduced to plain ones on the way
    // into the element.
    EXPECT_EQ(debounce.elapse(), 1);
    // The element's JSON at once, the rest once the queued change has run.
    EXPECT_EQ(textOf(elementOf(EPDGridID::busy, "title").epdElement()), "Deja vu");
    // The other grids still have the old text here; their change is queued and runs in
    // drainMain().
    EXPECT_EQ(textOf(elementOf(EPDGridID::idle, "title").epdElement()), "Title");
    drainMain();
    const auto after = renderedAll();
    for (EPDGridID id : allEPDGridIDs()) {
        SCOPED_TRACE(rawValue(id));
        EXPECT_EQ(textOf(elementOf(id, "title").epdElement()), "Deja vu");
        // The widgets' JSON alone would not prove that the service saw the change, so the rendered
        // bytes must differ too.
        EXPECT_NE(after[rawValue(id)], before[rawValue(id)]);
    }
    // A preview commits nothing; the editor stays open.
    EXPECT_EQ(changes, 0);
    EXPECT_NE(shownPopover(), nullptr);
    shot("label-editor-text-changed-all");
}

TEST_F(ElementEditors, WithChangeAllClearedOnlyTheEditedGridChanges)
{
    const auto before = renderedAll();
    click(EPDGridID::lock, "title");
    // The box starts checked, so this one click clears it. It must come before typing, as the
    // preview takes the setting along.
    QTest::mouseClick(shownEditor<EPDTextEditorMenuView>()->changeAllCheckbox(), Qt::LeftButton);
    type(QStringLiteral("Only here"));
    debounce.elapse();
    drainMain();
    const auto after = renderedAll();
    for (EPDGridID id : allEPDGridIDs()) {
        SCOPED_TRACE(rawValue(id));
        const bool edited = id == EPDGridID::lock;
        EXPECT_EQ(textOf(elementOf(id, "title").epdElement()), edited ? "Only here" : "Title");
        // Compares two truths: the picture must change in the edited state and must stay byte for
        // byte the same in the others.
        EXPECT_EQ(after[rawValue(id)] != before[rawValue(id)], edited);
        // The grid JSON follows only at a commit.
        EXPECT_EQ(gridText(id, "title"), "Title");
    }
    shot("label-editor-text-changed-one");
    // Return commits it into that grid alone.
    QTest::keyClick(shownEditor<EPDTextEditorMenuView>()->textField(), Qt::Key_Return);
    settle();
    for (EPDGridID id : allEPDGridIDs())
        EXPECT_EQ(gridText(id, "title"), id == EPDGridID::lock ? "Only here" : "Title") << rawValue(id);
}

TEST_F(ElementEditors, ClosingWithoutReturnCommitsThePreviewedText)
{
    click(EPDGridID::idle, "title");
    type(QStringLiteral("Kept"));
    debounce.elapse();
    drainMain();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(gridText(EPDGridID::idle, "title"), "Title");
    // Taken before the editor closes, to read the widget's flags afterwards. It stays valid
    // because no layout pass has run between.
    auto& edited = elementOf(EPDGridID::idle, "title");
    // Escape, as a click outside does, closes the window.
    QTest::keyClick(shownPopover(), Qt::Key_Escape);
    // Closing takes effect within the key event; no drain is needed before these checks.
    EXPECT_EQ(shownPopover(), nullptr);
    EXPECT_FALSE(edited.popoverIsPresented());
    EXPECT_FALSE(edited.isSelected());
    // One commit in all four views together, although the preview with change all on had reached
    // every grid.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(gridText(EPDGridID::idle, "title"), "Kept");
    settle();
    // After settle() this is a widget of a new tree, built from the committed JSON.
    EXPECT_EQ(textOf(elementOf(EPDGridID::idle, "title").epdElement()), "Kept");
}

TEST_F(ElementEditors, ASecondElementsClickClosesAndCommitsTheFirst)
{
    click(EPDGridID::busy, "title");
    // Kept only to compare addresses; the window may be gone once the second editor opens.
    auto* first = shownPopover();
    type(QStringLiteral("First"));
    debounce.elapse();
    drainMain();
    // Looked up after the drain and before the second click, so the flag is read on the widget
    // whose editor was open.
    auto& title = elementOf(EPDGridID::busy, "title");
    click(EPDGridID::busy, "seen");
    EXPECT_FALSE(title.popoverIsPresented());
    EXPECT_EQ(gridText(EPDGridID::busy, "title"), "First");
    EXPECT_EQ(changes, 1);
    auto* second = shownPopover();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    ASSERT_NE(shownEditor<EPDTextEditorMenuView>(), nullptr);
    EXPECT_EQ(shownEditor<EPDTextEditorMenuView>()->titleLabel()->text(), "Edit Time");
    // The first window has left the presenter's list and is not just hidden.
    EXPECT_EQ(CustomPopoverPresenter::shared().presentedUnknownWindows().size(), 1u);
}

TEST_F(ElementEditors, ReturnCommitsClosesAndClearsTheHighlight)
{
    click(EPDGridID::lost, "title");
    auto& title = elementOf(EPDGridID::lost, "title");
    EXPECT_TRUE(title.isSelected());
    type(QStringLiteral("Done"));
    // The pause has not elapsed, so Return itself has to carry the text; it cannot rely on a
    // preview having arrived.
    QTest::keyClick(shownEditor<EPDTextEditorMenuView>()->textField(), Qt::Key_Return);
    EXPECT_EQ(shownPopover(), nullptr);
    EXPECT_FALSE(title.popoverIsPresented());
    EXPECT_FALSE(title.isSelected());
    EXPECT_FALSE(title.isHovering());
    // The close hook took the JSON into the grid at once; the queued change commits again.
    EXPECT_EQ(gridText(EPDGridID::lost, "title"), "Done");
    EXPECT_EQ(changes, 1);
    drainMain();
    // The second commit comes from the queue and brings the same text, so it changes the counter
    // but not the JSON.
    EXPECT_EQ(changes, 2);
    settle();
    // Change all was left on, so Return too writes to every state.
    for (EPDGridID id : allEPDGridIDs())
        EXPECT_EQ(textOf(elementOf(id, "title").epdElement()), "Done") << rawValue(id);
    // The pending preview still arrives, with the same text.
    EXPECT_EQ(debounce.elapse(), 1);
    drainMain();
    EXPECT_EQ(textOf(elementOf(EPDGridID::lost, "title").epdElement()), "Done");
}

TEST_F(ElementEditors, WithoutAMainWindowNoEditorOpensAndTheElementStaysClosed)
{
    kit::setMainWindow(nullptr);
    click(EPDGridID::busy, "title");
    EXPECT_EQ(shownPopover(), nullptr);
    // The flag has to stay false when opening fails; if it stuck, the element would count as open
    // and the next click would do nothing.
    EXPECT_FALSE(elementOf(EPDGridID::busy, "title").popoverIsPresented());
    kit::setMainWindow(window.get());
    // The next click opens it.
    click(EPDGridID::busy, "title");
    EXPECT_NE(shownEditor<EPDTextEditorMenuView>(), nullptr);
}

TEST_F(ElementEditors, ALogoOpensChooseIconCentredBelowItWithAnEmptyField)
{
    auto& logo = elementOf(EPDGridID::busy, "logo");
    ASSERT_NE(dynamic_cast<ImageWidget*>(&logo), nullptr);
    // The element takes its size from its picture, one label unit per pixel.
    EXPECT_EQ(logo.frame().size(), QSizeF(32, 20));
    click(EPDGridID::busy, "logo");
    auto* editor = shownEditor<EPDLogoEditorMenuView>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(logo.popoverIsPresented());
    EXPECT_EQ(editor->width(), 225);
    EXPECT_EQ(editor->urlField()->text(), "");
    auto& v = viewOf(EPDGridID::busy);
    const QPointF lowerMiddle = QPointF(v.viewport()->mapToGlobal(QPoint(0, 0))) +
                                QPointF(logo.frame().center().x(), v.height() - logo.frame().top());
    // The same placement as for the text editor: middle under middle, and the top one arrow height
    // below the element's lower edge.
    EXPECT_NEAR(editor->mapToGlobal(QPoint(0, 0)).x() + 112.5, lowerMiddle.x(), 1.0);
    EXPECT_NEAR(editor->mapToGlobal(QPoint(0, 0)).y(), lowerMiddle.y() + PopoverBackgroundShape::arrowHeight, 1.0);
    shot("label-editor-logo-open");
    // Closing commits nothing.
    QTest::keyClick(shownPopover(), Qt::Key_Escape);
    // Unlike the text editor, this one has no preview to keep, so closing it leaves the counter at
    // zero.
    EXPECT_FALSE(logo.popoverIsPresented());
    EXPECT_EQ(changes, 0);
}

TEST_F(ElementEditors, AURLOnALogoMakesItAQRCode)
{
    // The logo's place is noted now, because the element changes its kind and size below.
    const QRect place = labelRect(EPDGridID::busy, "logo");
    const int darkBefore = darkPixels(EPDGridID::busy, place);
    click(EPDGridID::busy, "logo");
    auto* editor = shownEditor<EPDLogoEditorMenuView>();
    QTest::keyClicks(editor->urlField(), QStringLiteral("https://example.invalid/found"));
    QTest::keyClick(editor->urlField(), Qt::Key_Return);
    // Read before settle(), so this is the old widget's JSON, changed in place: the kind and text
    // are new, the picture is dropped and the position stays.
    const auto& json = *elementOf(EPDGridID::busy, "logo").epdElement().dictionaryValue();
    EXPECT_EQ(*json.at("kind").stringValue(), "wCode");
    EXPECT_EQ(*json.at("text").stringValue(), "https://example.invalid/found");
    EXPECT_EQ(json.count("data"), 0u);
    EXPECT_EQ(*json.at("top").numberValue(), 60);
    settle();
    EXPECT_EQ(shownPopover(), nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(*gridMember(EPDGridID::busy, "logo").at("kind").stringValue(), "wCode");
    // The new widget is a QR code's, drawn as many dark modules where the framed logo was.
    auto& code = elementOf(EPDGridID::busy, "logo");
    EXPECT_EQ(code.kind(), EPDWidgetKind::wCode);
    // The code takes its size from its own modules and no longer from the 32 x 20 picture.
    EXPECT_GT(code.frame().width(), 20);
    // The framed logo is dark only along its border, about 100 pixels, so a code drawn there must
    // show far more.
    EXPECT_GT(darkPixels(EPDGridID::busy, labelRect(EPDGridID::busy, "logo")), darkBefore * 2);
    // Other states keep their logo.
    EXPECT_EQ(*gridMember(EPDGridID::idle, "logo").at("kind").stringValue(), "wLogo");
    shot("label-editor-qr-code");
}

TEST_F(ElementEditors, AURLOnAQRCodeChangesOnlyItsText)
{
    const auto before = rendered(EPDGridID::busy);
    click(EPDGridID::busy, "code");
    auto* editor = shownEditor<EPDLogoEditorMenuView>();
    QTest::keyClick(editor->urlField(), Qt::Key_Return);  // an empty text, not checked
    // A copy on purpose: it is changed below into the result expected from the second edit.
    auto members = *elementOf(EPDGridID::busy, "code").epdElement().dictionaryValue();
    EXPECT_EQ(*members.at("text").stringValue(), "");
    EXPECT_EQ(*members.at("kind").stringValue(), "wCode");
    EXPECT_EQ(*members.at("scale").numberValue(), 2);
    settle();
    // Only the text is replaced in the expected dictionary. Comparing the whole of it later proves
    // that kind, scale and position were left alone.
    members["text"] = EPDJSONValue::string("second");
    // The first Return closed the editor and settle() brought new widgets, so the element is
    // clicked again and the editor looked up again.
    click(EPDGridID::busy, "code");
    QTest::keyClicks(shownEditor<EPDLogoEditorMenuView>()->urlField(), QStringLiteral("second"));
    QTest::keyClick(shownEditor<EPDLogoEditorMenuView>()->urlField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(gridMember(EPDGridID::busy, "code"), members);
    EXPECT_NE(rendered(EPDGridID::busy), before);
}

TEST_F(ElementEditors, AnIconOnAQRCodeMakesItALogoOfTheElementsSize)
{
    // Stored by value, because the widget it comes from is replaced once the change settles.
    const QSizeF size = elementOf(EPDGridID::busy, "code").frame().size();
    click(EPDGridID::busy, "code");
    auto* editor = shownEditor<EPDLogoEditorMenuView>();
    const auto& names = EPDLogoEditorMenuView::iconsLib();
    // The icon tiles follow two others, so the icon at index i of iconsLib() is tile i + 2.
    auto* bomb = editor->tiles()[2 + names.indexOf("bomb")];
    QTest::mouseClick(bomb, Qt::LeftButton, Qt::NoModifier, bomb->rect().center());
    const auto& json = *elementOf(EPDGridID::busy, "code").epdElement().dictionaryValue();
    EXPECT_EQ(*json.at("kind").stringValue(), "wLogo");
    // The reverse of a URL on a logo: the text goes and a picture comes in. If both stayed, the
    // element would carry content of two kinds.
    EXPECT_EQ(json.count("text"), 0u);
    ASSERT_TRUE(json.count("data"));
    const auto pgm = decodePGM(*json.at("data").stringValue());
    ASSERT_TRUE(pgm.has_value());
    EXPECT_EQ(pgm->width, int(size.width()));
    EXPECT_EQ(pgm->height, int(size.height()));
    // decodePGM() reads the numbers leniently; this compares the header byte for byte.
    const std::string header = "P5\n" + std::to_string(int(size.width())) + " " + std::to_string(int(size.height())) + "\n255\n";
    EXPECT_TRUE(QByteArray::fromBase64(QByteArray::fromStdString(*json.at("data").stringValue())).startsWith(header.c_str()));
    settle();
    EXPECT_EQ(shownPopover(), nullptr);
    auto& logo = elementOf(EPDGridID::busy, "code");
    EXPECT_EQ(logo.kind(), EPDWidgetKind::wLogo);
    // The renderer draws the picture at the element's size, where the code was.
    EXPECT_EQ(logo.frame().size(), size);
    EXPECT_GT(darkPixels(EPDGridID::busy, labelRect(EPDGridID::busy, "code")), 0);
    shot("label-editor-icon");
}

TEST_F(ElementEditors, APNGIsSqueezedToTheElementAndItsTransparencyLandsOnWhite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 48 x 48: the left half black, the right half transparent.
    QImage png(48, 48, QImage::Format_ARGB32);
    // The right half stays as this fill leaves it, so its final colour depends only on what the
    // import puts behind the picture.
    png.fill(Qt::transparent);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 24; ++x)
            png.setPixelColor(x, y, Qt::black);
    const QString file = dir.filePath(QStringLiteral("half.png"));
    ASSERT_TRUE(png.save(file));

    click(EPDGridID::busy, "logo");
    // Calls the import directly and so bypasses the open panel. The editor is open at this point,
    // and the test checks later that the import closes it.
    static_cast<ImageWidget&>(elementOf(EPDGridID::busy, "logo")).importImage(QUrl::fromLocalFile(file));
    const auto& json = *elementOf(EPDGridID::busy, "logo").epdElement().dictionaryValue();
    EXPECT_EQ(*json.at("kind").stringValue(), "wLogo");
    const auto pgm = decodePGM(*json.at("data").stringValue());
    ASSERT_TRUE(pgm.has_value());
    // The element's 32 x 20 wins over the file's square shape.
    EXPECT_EQ(pgm->width, 32);
    EXPECT_EQ(pgm->height, 20);
    // Squeezed, not cropped: the left 16 columns black, the right 16 white (the edge may blend).
    for (int y = 0; y < 20; ++y) {
        // The source's border at column 24 lands on 24 * 32 / 48 = 16. Columns 13 and 18 keep two
        // or more pixels away from it, and the limits 40 and 215 leave room for smoothing.
        EXPECT_LT(uint8_t(pgm->pixels[y * 32 + 2]), 40) << y;
        EXPECT_LT(uint8_t(pgm->pixels[y * 32 + 13]), 40) << y;
        EXPECT_GT(uint8_t(pgm->pixels[y * 32 + 18]), 215) << y;
        EXPECT_GT(uint8_t(pgm->pixels[y * 32 + 30]), 215) << y;
    }
    settle();
    EXPECT_EQ(shownPopover(), nullptr);
    const QRect place = labelRect(EPDGridID::busy, "logo");
    // 14 of the 16 black columns are looked at, and at least half of their 14 * 20 = 280 pixels
    // must be dark.
    EXPECT_GT(darkPixels(EPDGridID::busy, QRect(place.left(), place.top(), 14, place.height())), 14 * place.height() / 2);
    // Columns 19 to 30 lie in the transparent half. Had it landed on black, all of them would be
    // dark.
    EXPECT_EQ(darkPixels(EPDGridID::busy, QRect(place.left() + 19, place.top(), 12, place.height())), 0);
    shot("label-editor-png");
}

TEST_F(ElementEditors, AFileThatIsNoImageChangesNothingAndLeavesTheEditorOpen)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("not-a-picture.png"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The name ends in .png but the content is text, so the load must fail on what the file
        // contains.
        out.write("just some text, no picture");
    }
    click(EPDGridID::busy, "logo");
    auto& logo = static_cast<ImageWidget&>(elementOf(EPDGridID::busy, "logo"));
    // A copy of the JSON, to compare with after three failing attempts: an unreadable picture, a
    // missing file and an unknown icon name.
    const EPDJSONValue before = logo.epdElement();
    logo.importImage(QUrl::fromLocalFile(file));
    logo.importImage(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png"))));
    logo.selectIcon(QStringLiteral("no such icon"));
    // A change queued by mistake would only show up after this drain.
    drainMain();
    EXPECT_EQ(logo.epdElement(), before);
    EXPECT_NE(shownPopover(), nullptr);
    EXPECT_TRUE(logo.popoverIsPresented());
    // A picture that cannot be loaded is passed over silently; only an element too small for a
    // picture raises the alert.
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_EQ(changes, 0);
}

TEST_F(ElementEditors, AnElementUnderOnePixelCannotTakeAPictureAndSaysSo)
{
    // Cut to whole pixels, 0.5 and 0.9 both become 0, which leaves no pixels to write. Ordered
    // comparisons with a NaN are false, so a plain "less than one" test would let that size
    // through.
    const std::pair<const char*, QSizeF> sizes[] = {
        {"under a pixel wide", QSizeF(0.5, 20)},
        {"under a pixel high", QSizeF(32, 0.9)},
        {"empty", QSizeF(0, 0)},
        {"not a number", QSizeF(std::nan(""), 10)},
    };
    for (const auto& [name, size] : sizes) {
        SCOPED_TRACE(name);
        alerts->shown.clear();
        // The click comes before the frame is shrunk, since click() aims at the middle of the
        // frame.
        click(EPDGridID::busy, "logo");
        auto& logo = static_cast<ImageWidget&>(elementOf(EPDGridID::busy, "logo"));
        const EPDJSONValue before = logo.epdElement();
        const QRectF frame = logo.frame();
        logo.setFrame(QRectF(frame.topLeft(), size));
        // First the conversion alone, which reports failure by an empty optional, and then the
        // same failure through choosing an icon, which has to tell the user.
        EXPECT_FALSE(logo.pgmData(kit::Image::named("bomb")->render(QSize(48, 48), Qt::black)).has_value());
        logo.selectIcon(QStringLiteral("bomb"));
        ASSERT_EQ(alerts->shown.size(), 1u);
        EXPECT_EQ(alerts->shown[0].style, AlertStyle::informational);
        EXPECT_EQ(alerts->shown[0].windowTitle, "Error");
        EXPECT_EQ(alerts->shown[0].messageText, "Failed to import image");
        EXPECT_EQ(alerts->shown[0].informativeText, "");
        // The alert names no buttons of its own.
        EXPECT_TRUE(alerts->shown[0].buttons.empty());
        EXPECT_EQ(logo.epdElement(), before);
        drainMain();
        // The editor closes even though nothing was imported, in contrast to an unreadable file,
        // which leaves it open.
        EXPECT_EQ(shownPopover(), nullptr);
        EXPECT_FALSE(logo.popoverIsPresented());
        EXPECT_EQ(changes, 0);
        // The old frame is put back, so the next case's click finds the element again.
        logo.setFrame(frame);
    }
    // A null picture gives nothing either.
    EXPECT_FALSE(static_cast<ImageWidget&>(elementOf(EPDGridID::busy, "logo")).pgmData(QImage()).has_value());
}

TEST_F(ElementEditors, RemoveLeavesNothingDrawnAndRecordsIt)
{
    const QRect place = labelRect(EPDGridID::busy, "logo");
    // Something must be drawn there first, or the zero after the removal would prove nothing.
    ASSERT_GT(darkPixels(EPDGridID::busy, place), 0);
    click(EPDGridID::busy, "logo");
    // Tile 1 is the remove tile; the icons start at tile 2.
    auto* remove = shownEditor<EPDLogoEditorMenuView>()->tiles()[1];
    QTest::mouseClick(remove, Qt::LeftButton, Qt::NoModifier, remove->rect().center());
    settle();
    EXPECT_EQ(shownPopover(), nullptr);
    EXPECT_EQ(darkPixels(EPDGridID::busy, place), 0);
    const auto& member = gridMember(EPDGridID::busy, "logo");
    // The member is kept and marked as wNull instead of being erased from the grid, and its
    // position survives. Only the picture goes.
    EXPECT_EQ(*member.at("kind").stringValue(), "wNull");
    EXPECT_EQ(member.count("data"), 0u);
    EXPECT_EQ(*member.at("top").numberValue(), 60);
    // What an export hands on is what the screen shows.
    auto exported = viewOf(EPDGridID::busy).exportedWidgets();
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(*exported->dictionaryValue()->at("logo").dictionaryValue()->at("kind").stringValue(), "wNull");
    // Nothing is left to click on.
    EXPECT_FALSE(elementOf(EPDGridID::busy, "logo").visible());
    EXPECT_EQ(*gridMember(EPDGridID::idle, "logo").at("kind").stringValue(), "wLogo");
    shot("label-editor-removed");
}

TEST_F(ElementEditors, OutsideAGridOnlyTheJSONChanges)
{
    // A widget whose tree has no grid at its root: no renderer, no view.
    auto root = std::make_shared<Widget>(nullptr, std::make_shared<WidgetProvider>());
    auto text = std::make_shared<TextWidget>("t", EPDJSONValue::dictionary({{"kind", EPDJSONValue::string("wRing")}}),
                                             EPDWidgetKind::wRing, *root, root->widgetProvider());
    root->addChild(text);
    EXPECT_EQ(text->kindDisplayName(), QStringLiteral("Ring"));
    // With no grid above it, the text goes straight into the widget's JSON; there are no other
    // grids to update and nothing needs to be drained.
    text->updateText("x", true, true);
    EXPECT_EQ(textOf(text->epdElement()), "x");
    // No hosting view: no editor.
    text->showMenu(QPointF());
    EXPECT_EQ(shownPopover(), nullptr);
    EXPECT_FALSE(text->popoverIsPresented());

    auto image = std::make_shared<ImageWidget>("i", EPDJSONValue::dictionary({{"kind", EPDJSONValue::string("wHBar")}}),
                                               EPDWidgetKind::wHBar, *root, root->widgetProvider());
    root->addChild(image);
    // No layout runs in this bare tree, so the frame is set by hand; the import takes the
    // picture's size, 10 x 4, from it.
    image->setFrame(QRectF(0, 0, 10, 4));
    image->selectIcon(QStringLiteral("slate"));
    const auto& json = *image->epdElement().dictionaryValue();
    // A bar keeps its kind in the JSON and gets the picture.
    EXPECT_EQ(*json.at("kind").stringValue(), "wHBar");
    ASSERT_TRUE(decodePGM(*json.at("data").stringValue()).has_value());
    EXPECT_EQ(decodePGM(*json.at("data").stringValue())->width, 10);
    // Unlike an icon, a URL turns even a bar into a QR code and drops the picture it has just
    // received.
    image->updateQRCode(QStringLiteral("u"));
    EXPECT_EQ(*image->epdElement().dictionaryValue()->at("kind").stringValue(), "wCode");
    EXPECT_EQ(image->epdElement().dictionaryValue()->count("data"), 0u);
    // A JSON that is no dictionary takes nothing.
    auto odd = std::make_shared<TextWidget>("o", EPDJSONValue::string("odd"), EPDWidgetKind::wText, *root, root->widgetProvider());
    root->addChild(odd);
    // The name is missing although the constructor was given wText, so it is taken from the
    // element's JSON.
    EXPECT_EQ(odd->kindDisplayName(), std::nullopt);
    odd->updateText("y", false, false);
    EXPECT_EQ(odd->epdElement(), EPDJSONValue::string("odd"));
    // Runs whatever the edits queued while the root and its children are still alive.
    drainMain();
}
