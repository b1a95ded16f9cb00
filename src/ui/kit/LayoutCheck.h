// What a person would find cut off in a window: a shown widget that lies partly outside its
// top-level window or outside a parent that does not scroll it, and a label's or button's text
// wider than the space it has. Pictures of windows are checked with it, and a program built with
// the test hooks reports it (with where its named widgets are) when $QUIVEN_UI_PROBE names a file.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QAbstractButton;
class QWidget;

namespace quiven::kit {

// Marks a widget whose text is shortened on purpose when its space is short: the check passes it.
void setElidesText(QWidget* widget);
bool elidesText(const QWidget* widget);
// Says whether a scroll area scrolls its content at all (it does unless told): one that does not
// cuts off what lies beyond its edge.
void setScrolls(QWidget* scrollArea, bool scrolls);

// Marks a widget that reaches past its parent on purpose, where what lies beyond is blank.
void setOverhangs(QWidget* widget);

// The width a push or tool button needs to show its text whole: the text, its icon, and the
// frame, border and padding its style (or style sheet) puts around them.
int widthForWholeText(const QAbstractButton& button);

// Whether the button's style draws its text whole, not shortened with an ellipsis.
bool drawsTextWhole(const QAbstractButton& button);

// One line per fault, naming the widget by its path of class and object names below the window
// and by its text; empty when nothing is cut off. Only shown widgets count.
QStringList layoutFaults(const QWidget& window);

// The widget's own class ("quiven::StatusController"), also where the class declares no
// meta-object of its own.
QString className(const QWidget& widget);

// A widget's name in those lines: "Class#objectName 'text'" for each step below the window.
QString describeWidget(const QWidget& widget);

}  // namespace quiven::kit
