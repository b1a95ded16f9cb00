// A host view for a tab's content that tells when it becomes visible: didAppear runs once per
// change from not visible to visible, where visible means in a window and neither it nor any
// ancestor hidden (whether the window itself is on screen does not count). Main thread.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>

namespace quiven::shell {

class AppearingHostingView : public QWidget {
public:
    // Takes the content as its child, filling it.
    explicit AppearingHostingView(QWidget* rootView, QWidget* parent = nullptr);

    std::function<void()> didAppear;
    bool wasVisible() const { return wasVisible_; }
    QWidget* rootView() const { return rootView_; }

    // Sets the hidden state (also through setHidden, show and hide), then checks visibility.
    void setVisible(bool visible) override;

protected:
    // Moves into a window or a new parent, and the showing and hiding of ancestors.
    bool event(QEvent* event) override;

private:
    void checkVisibility();

    QWidget* rootView_;
    bool wasVisible_ = false;
};

}  // namespace quiven::shell
