#include "ui/kit/LayoutCheck.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace quiven::kit {

namespace {

constexpr const char* kElidesProperty = "quivenElidesText";
constexpr const char* kOverhangsProperty = "quivenOverhangs";

constexpr const char* kNoScrollingProperty = "quivenNoScrolling";

// A scroll area's viewport moves what it holds (by its bars or the wheel): what lies beyond its
// edge is scrolled to, not cut, unless the area is marked as not scrolling.
bool scrollsChildren(const QWidget* viewport)
{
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

int widestLine(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The text's fault, or nothing when it fits.
QString textFault(const QWidget& w)
{
    if (elidesText(&w) || w.width() <= 0)
        return {};
    if (const auto* label = qobject_cast<const QLabel*>(&w)) {
        const QString text = label->text();
        if (text.isEmpty() || label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            return {};
        const QRect space = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        if (label->wordWrap()) {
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
        text.remove(QLatin1Char('&'));
        if (text.isEmpty())
            return {};
        int needed = 0;
        if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)) {
            needed = button->sizeHint().width();
        } else {
            needed = button->fontMetrics().horizontalAdvance(text);
            if (!button->icon().isNull())
                needed += button->iconSize().width() + 4;
            const auto* push = qobject_cast<const QPushButton*>(button);
            // A framed button draws its text inside its frame.
            if (push && !push->isFlat() && push->styleSheet().isEmpty())
                needed += 2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        }
        if (needed > button->width())
            return QStringLiteral("text needs %1 px, has %2").arg(needed).arg(button->width());
    }
    return {};
}

void check(const QWidget& window, const QWidget& parent, QStringList& faults)
{
    for (QObject* child : parent.children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow() || !w->isVisibleTo(&window))
            continue;
        const QRect frame = w->geometry();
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

QString className(const QWidget& widget)
{
    const char* mangled = typeid(widget).name();
    int status = 0;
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
    check(window, window, faults);
    return faults;
}

}  // namespace quiven::kit
