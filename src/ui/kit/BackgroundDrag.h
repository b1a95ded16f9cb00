// Moves a window when the user drags a part of it that takes no mouse events itself (its
// background). Installed on the window; removed with it.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPoint>

class QWidget;

namespace quiven::kit {

class BackgroundDrag : public QObject {
public:
    explicit BackgroundDrag(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    bool dragging_ = false;
    QPoint grabOffset_;
};

}  // namespace quiven::kit
