// While $QUIVEN_UI_PROBE names a file, the program writes into it, a few times a second, what its
// shown windows hold: each window's title and frame, what layoutFaults finds in it, and every shown
// widget with its class, object name, text (never a password field's: only how many characters it
// shows) and place on the screen in the screen's own pixels, when it was first painted on the
// screen (milliseconds since 1970, so that a program that started it can tell how long its first
// picture took), how many paint events each class of widget has had so far, and the classes from
// the focused widget up to its window. While a file beside it (the name with ".grab") names a
// class, the next report also carries, for each shown widget of that class, a picture of the
// widget's own drawing ("grab"), and the request file goes. A test of the real program on a display
// reads it to find what to click and what is cut off; without the variable nothing runs. A test
// hook: built only with QUIVEN_TEST_HOOKS (beside the Debug menu), never in the release package.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

class QTimer;

namespace quiven::kit {

class LayoutProbe : public QObject {
public:
    // Starts the reports when the variable is set; call it once the application object exists.
    static void installFromEnvironment();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit LayoutProbe(QString file);
    void write() const;

    QString file_;
    QHash<QString, qint64> paints_;
    // Each window's first paint on the screen (of itself or a widget in it, while the window is
    // shown and exposed), as the report gives it; a window that goes is forgotten.
    QHash<const QObject*, qint64> firstPaints_;
    // The check draws buttons off screen to read their texts, and asked-for widgets are drawn into
    // pictures: those are not the program's paints.
    mutable bool checking_ = false;
    QTimer* timer_ = nullptr;
};

}  // namespace quiven::kit
