/*
 * Walks the shown widgets below a window and reports, one line each, those that lie outside their
 * parent and those whose text does not fit. layoutFaults starts the recursive check, which holds a
 * widget's frame against its parent and then asks textFault about its text. Labels are measured by
 * font metrics; push and tool buttons by the width they need and then by rendering them into a
 * device that records the strings drawn. Marks kept as dynamic properties on the widgets switch
 * single tests off, or on again for the content of a scroll area.
 */
#include "ui/kit/LayoutCheck.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace quiven::kit {

namespace {

// A property that was not set reads as false, so an unmarked widget gets the full check.
constexpr const char* kElidesProperty = "quivenElidesText";
constexpr const char* kOverhangsProperty = "quivenOverhangs";

// Stored as the negative, so that an area nobody marked counts as scrolling.
constexpr const char* kNoScrollingProperty = "quivenNoScrolling";

// A scroll area's viewport moves what it holds (by its bars or the wheel): what lies beyond its
// edge is scrolled to, not cut, unless the area is marked as not scrolling.
bool scrollsChildren(const QWidget* viewport)
{
    // Only what lies in the viewport is let off; the area's other direct children are still
    // checked against the area.
    const auto* area = qobject_cast<const QAbstractScrollArea*>(viewport ? viewport->parentWidget() : nullptr);
    return area && area->viewport() == viewport && !area->property(kNoScrollingProperty).toBool();
}

QString visibleText(const QWidget& w)
{
    if (const auto* label = qobject_cast<const QLabel*>(&w))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&w))
        return button->text();
    return {};
}

QString step(const QWidget& w)
{
    QString s = className(w);
    if (!w.objectName().isEmpty())
        s += QLatin1Char('#') + w.objectName();
    return s;
}

// horizontalAdvance measures a string as one line, so a text with line breaks is split first and
// its longest line decides.
int widestLine(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// What a button's frame, padding and border take of its width: the style's own room around the
// text, which a style sheet's margins, borders and padding set.
int insets(const QAbstractButton& button)
{
    QStyle* style = button.style();
    if (const auto* push = qobject_cast<const QPushButton*>(&button)) {
        // A flat button has no frame to draw over its text.
        if (push->isFlat())
            return 0;
        // The button's own initStyleOption is protected, so the option is filled in by hand. The
        // default features matter because a style may reserve room for a default button's frame.
        QStyleOptionButton option;
        option.initFrom(push);
        option.features = QStyleOptionButton::None;
        if (push->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        if (push->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        option.text = push->text();
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        // The style draws the label inside this rectangle.
        return push->width() - style->subElementRect(QStyle::SE_PushButtonContents, &option, push).width();
    }
    if (const auto* tool = qobject_cast<const QToolButton*>(&button); tool && !tool->styleSheet().isEmpty()) {
        QStyleOptionToolButton option;
        option.initFrom(tool);
        option.text = tool->text();
        option.icon = tool->icon();
        option.iconSize = tool->iconSize();
        option.toolButtonStyle = tool->toolButtonStyle();
        option.subControls = QStyle::SC_ToolButton;
        option.font = tool->font();
        // What the style adds around any content: the sheet's box.
        constexpr QSize probe(100, 20);
        // The probe's width cancels out: if the style answers 112 for a content 100 wide, its box
        // takes 12.
        return style->sizeFromContents(QStyle::CT_ToolButton, &option, probe, tool).width() - probe.width();
    }
    // Other buttons, and tool buttons without a style sheet of their own, count no inset here;
    // textFault also compares the text as drawn.
    return 0;
}

// A paint device that draws nothing and keeps the texts drawn on it, as the widget's style
// lays them out (shortened with an ellipsis where the style elides them).
class TextRecorder : public QPaintDevice {
public:
    // Takes over the widget's size and pixel ratio, so that what is laid out by this device's
    // metrics matches the widget.
    explicit TextRecorder(const QWidget& like) : size_(like.size()), ratio_(like.devicePixelRatioF()) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    QStringList texts() const { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        // This metric holds whole numbers only, so a ratio of 1.5 becomes 2; the scaled one below
        // carries the fraction.
        case PdmDevicePixelRatio: return int(std::ceil(ratio_));
        case PdmDevicePixelRatioScaled: return int(ratio_ * devicePixelRatioFScale());
        case PdmDpiX: case PdmPhysicalDpiX: case PdmDpiY: case PdmPhysicalDpiY: return 96;
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        // Claims all features, so that QPainter has none to emulate and hands texts on as text
        // items.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return QPaintEngine::User; }
        QStringList texts;
    };
    QSize size_;
    qreal ratio_;
    // Mutable because paintEngine() is const but must return an engine that can be painted with.
    mutable Engine engine_;
};

// The button's text as its style draws it, when it draws it other than whole (elided).
std::optional<QString> shortenedText(const QAbstractButton& button, const QString& text)
{
    TextRecorder recorder(button);
    // render() is not const, hence the cast. Leaving out DrawChildren keeps the texts of child
    // widgets out of the record. The button gets a real paint event from this, which LayoutProbe
    // leaves uncounted through its checking_ flag.
    const_cast<QAbstractButton&>(button).render(&recorder, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QStringList drawn = recorder.texts();
    // No recorded text gives nothing to compare and passes as whole. The pieces are joined because
    // one text may arrive in several calls: "Sa" and "ve" still contain "Save", whereas "Sa…" does
    // not and is returned.
    if (drawn.isEmpty() || drawn.join(QString()).contains(text))
        return std::nullopt;
    return drawn.join(QString());
}

// The text's fault, or nothing when it fits.
QString textFault(const QWidget& w)
{
    if (elidesText(&w) || w.width() <= 0)
        return {};
    if (const auto* label = qobject_cast<const QLabel*>(&w)) {
        const QString text = label->text();
        // Rich text is passed over, since measuring its source would count the markup as if it
        // were shown.
        if (text.isEmpty() || label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            return {};
        // A label 110 px wide with a margin of 4 and no frame leaves 102 px, so a line of 105 px
        // is a fault although it is narrower than the label.
        const QRect space = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        if (label->wordWrap()) {
            // heightForWidth already includes the margins, so it is compared with the label's full
            // height and not with the space inside.
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                return QStringLiteral("wrapped text needs %1 px of height, has %2").arg(needed).arg(label->height());
            return {};
        }
        const int needed = widestLine(label->fontMetrics(), text);
        if (needed > space.width())
            return QStringLiteral("text needs %1 px, has %2").arg(needed).arg(space.width());
        return {};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) {
        QString text = button->text();
        // The ampersand before a shortcut letter is not drawn, so "&Save" must be measured and
        // compared as "Save".
        text.remove(QLatin1Char('&'));
        if (text.isEmpty())
            return {};
        // These have an indicator beside the text, which insets() does not count but the size hint
        // does.
        if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)) {
            const int needed = button->sizeHint().width();
            if (needed > button->width())
                return QStringLiteral("text needs %1 px, has %2").arg(needed).arg(button->width());
            return {};
        }
        const auto* tool = qobject_cast<const QToolButton*>(button);
        if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return {};
        // The two tests complement each other: the width finds text that is simply cut off, the
        // drawing finds text the style shortened although the width seemed enough.
        const int needed = widthForWholeText(*button);
        if (needed > button->width())
            return QStringLiteral("text needs %1 px, has %2").arg(needed).arg(button->width());
        if (const auto drawn = shortenedText(*button, text))
            return QStringLiteral("text drawn as '%1' in %2 px").arg(*drawn).arg(button->width());
    }
    return {};
}

void check(const QWidget& window, const QWidget& parent, QStringList& faults)
{
    for (QObject* child : parent.children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Windows that are children of this one are left out. isVisibleTo asks whether the widget
        // would show if the window did, so a window not yet shown can be checked too. Skipping a
        // hidden widget skips all that lies below it.
        if (!w || w->isWindow() || !w->isVisibleTo(&window))
            continue;
        const QRect frame = w->geometry();
        // Both rectangles are in the parent's coordinates: a child 100 px wide at x 250 in a
        // parent 300 px wide ends at 350 and is reported. An empty frame shows nothing that could
        // be cut.
        if (!frame.isEmpty() && !w->property(kOverhangsProperty).toBool() && !scrollsChildren(&parent) &&
            !parent.rect().contains(frame))
            faults << QStringLiteral("%1 lies outside %2: (%3,%4 %5x%6) in %7x%8")
                          .arg(describeWidget(*w), step(parent))
                          .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                          .arg(parent.width()).arg(parent.height());
        if (const QString fault = textFault(*w); !fault.isEmpty())
            faults << describeWidget(*w) + QStringLiteral(": ") + fault;
        check(window, *w, faults);
    }
}

}  // namespace

int widthForWholeText(const QAbstractButton& button)
{
    QString text = button.text();
    text.remove(QLatin1Char('&'));
    const auto* tool = qobject_cast<const QToolButton*>(&button);
    int content = button.fontMetrics().horizontalAdvance(text);
    if (!button.icon().isNull() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonTextOnly)) {
        // The icon as the style draws it: the picture the icon gives for the size at the screen's
        // scale, which can be wider than the size asked for.
        const QPixmap picture = button.icon().pixmap(button.iconSize(), button.devicePixelRatioF());
        // From the picture's pixels back to the widget's units: 40 pixels at a ratio of 2 take 20.
        const int icon = int(std::ceil(picture.width() / picture.devicePixelRatio()));
        // With the text under the icon the wider of the two counts; otherwise they add up with a
        // gap of 4. A text of 50 and an icon of 16 need 50 in the first case and 70 in the second.
        content = tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon ? std::max(content, icon)
                                                                                  : content + icon + 4;
    }
    return content + insets(button);
}

bool drawsTextWhole(const QAbstractButton& button)
{
    QString text = button.text();
    text.remove(QLatin1Char('&'));
    // An empty text counts as whole and spares the rendering.
    return text.isEmpty() || !shortenedText(button, text);
}

QString className(const QWidget& widget)
{
    const char* mangled = typeid(widget).name();
    int status = 0;
    // The demangled name is allocated with malloc, so it is freed here once the QString has its
    // copy. On failure the pointer is null, which free accepts, and the mangled name is returned
    // instead.
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
    std::free(plain);
    return name;
}

void setElidesText(QWidget* widget) { widget->setProperty(kElidesProperty, true); }

bool elidesText(const QWidget* widget) { return widget->property(kElidesProperty).toBool(); }

void setScrolls(QWidget* scrollArea, bool scrolls) { scrollArea->setProperty(kNoScrollingProperty, !scrolls); }

void setOverhangs(QWidget* widget) { widget->setProperty(kOverhangsProperty, true); }

QString describeWidget(const QWidget& widget)
{
    QStringList steps;
    // Climbs towards the window and prepends, so the outermost widget comes first. The window
    // itself is no step, so describing a window gives only its text, if it has one.
    for (const QWidget* w = &widget; w && !w->isWindow(); w = w->parentWidget())
        steps.prepend(step(*w));
    QString out = steps.join(QStringLiteral(" > "));
    if (const QString text = visibleText(widget); !text.isEmpty())
        out += QStringLiteral(" '") + text.left(40) + QLatin1Char('\'');
    return out;
}

QStringList layoutFaults(const QWidget& window)
{
    QStringList faults;
    // The window is its own first parent: its direct children are checked against its rectangle,
    // while its own text is not looked at.
    check(window, window, faults);
    return faults;
}

}  // namespace quiven::kit
