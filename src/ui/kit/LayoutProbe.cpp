#include "ui/kit/LayoutProbe.h"

#include "ui/kit/LayoutCheck.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>
#include <QtCore/QTimer>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QWidget>

#include <cmath>

namespace quiven::kit {

namespace {

QJsonObject place(const QWidget& w)
{
    const double ratio = w.devicePixelRatioF();
    const QPoint at = w.mapToGlobal(QPoint(0, 0));
    return {{"x", int(std::lround(at.x() * ratio))},
            {"y", int(std::lround(at.y() * ratio))},
            {"w", int(std::lround(w.width() * ratio))},
            {"h", int(std::lround(w.height() * ratio))}};
}

// A field that hides what is typed into it (a password's), or none.
const QLineEdit* secureField(const QWidget& w)
{
    const auto* field = qobject_cast<const QLineEdit*>(&w);
    return field && field->echoMode() != QLineEdit::Normal ? field : nullptr;
}

// The widget's class, name and text. A field that hides what is typed gives no text, never: only
// that it is secure and how many characters it shows (its dots, as a person sees them), so that a
// test can tell that its typing arrived.
void describe(const QWidget& w, QJsonObject& entry)
{
    entry["class"] = className(w);
    entry["name"] = w.objectName();
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(&w))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(&w))
        text = button->text();
    else if (const QLineEdit* secure = secureField(w)) {
        entry["secure"] = true;
        entry["shown"] = int(secure->displayText().size());
    } else if (const auto* field = qobject_cast<const QLineEdit*>(&w))
        text = field->text();
    entry["text"] = text;
}

// The entries of a menu or a menu bar, which are no widgets: each one at its place in it, and
// whether it is the one highlighted.
template <typename Menu>
void appendEntries(const Menu& menu, QJsonArray& widgets)
{
    const double ratio = menu.devicePixelRatioF();
    for (QAction* action : menu.actions()) {
        const QRect geometry = menu.actionGeometry(action);
        const QRect at(menu.mapToGlobal(geometry.topLeft()), geometry.size());
        if (action->isSeparator() || at.isEmpty())
            continue;
        widgets.append(QJsonObject{{"class", "QAction"},
                                   {"name", action->objectName()},
                                   {"text", action->text()},
                                   {"active", menu.activeAction() == action},
                                   {"x", int(std::lround(at.x() * ratio))},
                                   {"y", int(std::lround(at.y() * ratio))},
                                   {"w", int(std::lround(at.width() * ratio))},
                                   {"h", int(std::lround(at.height() * ratio))}});
    }
}

}  // namespace

void LayoutProbe::installFromEnvironment()
{
    const QString file = qEnvironmentVariable("QUIVEN_UI_PROBE");
    if (!file.isEmpty() && qApp)
        new LayoutProbe(file);
}

LayoutProbe::LayoutProbe(QString file) : QObject(qApp), file_(std::move(file)), timer_(new QTimer(this))
{
    timer_->setInterval(250);
    connect(timer_, &QTimer::timeout, this, [this] { write(); });
    timer_->start();
    qApp->installEventFilter(this);
}

bool LayoutProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched->isWidgetType() && !checking_) {
        auto* widget = static_cast<QWidget*>(watched);
        ++paints_[className(*widget)];
        const QWidget* top = widget->window();
        // A widget drawn into a picture or a recorder before its window is on the screen (a
        // measurement of its text, a fade) is not the window's first paint.
        const bool onScreen = top->isVisible() && top->windowHandle() && top->windowHandle()->isExposed();
        if (onScreen && !firstPaints_.contains(top)) {
            firstPaints_.insert(top, QDateTime::currentMSecsSinceEpoch());
            connect(top, &QObject::destroyed, this, [this, top] { firstPaints_.remove(top); });
        }
    }
    return false;
}

void LayoutProbe::write() const
{
    // Asked for by a file beside the report naming a class: the widget's own drawing of each
    // shown widget of that class, to set beside what the screen shows.
    const QString request = file_ + QStringLiteral(".grab");
    QString grabClass;
    if (QFile asked(request); asked.open(QIODevice::ReadOnly))
        grabClass = QString::fromUtf8(asked.readAll()).trimmed();
    int grabs = 0;
    QJsonArray windows;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        QJsonArray widgets;
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->window() != top)
                continue;
            QJsonObject entry = place(*w);
            describe(*w, entry);
            if (!grabClass.isEmpty() && (entry["class"] == grabClass || entry["class"].toString().endsWith("::" + grabClass))) {
                const QString picture = file_ + QStringLiteral(".grab-%1.png").arg(grabs++);
                checking_ = true;
                const bool saved = w->grab().save(picture);
                checking_ = false;
                if (saved)
                    entry["grab"] = picture;
            }
            widgets.append(entry);
            if (const auto* bar = qobject_cast<const QMenuBar*>(w))
                appendEntries(*bar, widgets);
        }
        if (const auto* menu = qobject_cast<const QMenu*>(top))
            appendEntries(*menu, widgets);
        QJsonObject window = place(*top);
        window["class"] = className(*top);
        window["title"] = top->windowTitle();
        if (const auto painted = firstPaints_.find(top); painted != firstPaints_.end())
            window["firstPaint"] = painted.value();
        window["active"] = top->isActiveWindow();
        checking_ = true;
        window["faults"] = QJsonArray::fromStringList(layoutFaults(*top));
        checking_ = false;
        window["widgets"] = widgets;
        windows.append(window);
    }
    QSaveFile out(file_);
    if (!out.open(QIODevice::WriteOnly))
        return;
    QJsonObject paints;
    for (auto it = paints_.begin(); it != paints_.end(); ++it)
        paints[it.key()] = it.value();
    // The focused widget and the widgets it lies in: a blinking cursor repaints all of them.
    QJsonArray focus;
    for (QWidget* w = QApplication::focusWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        focus.append(className(*w));
    // Where the focused widget is, to find its focus mark in a picture.
    QJsonObject focused;
    if (QWidget* w = QApplication::focusWidget()) {
        focused = place(*w);
        describe(*w, focused);
    }
    out.write(QJsonDocument(QJsonObject{{"windows", windows}, {"paints", paints}, {"focus", focus}, {"focused", focused}})
                  .toJson(QJsonDocument::Compact));
    if (out.commit() && !grabClass.isEmpty())
        QFile::remove(request);
}

}  // namespace quiven::kit
