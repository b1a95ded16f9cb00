// The base of the kit's view controllers: viewDidLoad() runs once, before the view is first
// shown (or when loadViewIfNeeded() asks for it), viewWillAppear() each time it is shown, and
// viewDidAppear() right after it, once the view counts as visible in its window;
// viewWillDisappear() each time it is hidden.
#pragma once

#include <QtWidgets/QWidget>

namespace quiven {

class ViewController : public QWidget {
public:
    explicit ViewController(QWidget* parent = nullptr);

    void loadViewIfNeeded();
    bool isViewLoaded() const { return loaded_; }

protected:
    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool loaded_ = false;
};

}  // namespace quiven
