// A small stand-alone window showing one view as its whole content, made to the options given.
// Main thread only.
#pragma once

#include "ui/kit/CustomWindowOptions.h"

#include <QtWidgets/QWidget>

namespace quiven {

class CustomWindow : public QWidget {
public:
    // Takes the root view; the window is not yet on screen.
    CustomWindow(const QString& title, QWidget* rootView, const CustomWindowOptions& options = {});

    const QString& title() const { return title_; }
    QWidget* rootView() const { return rootView_; }
    bool isCloseButtonEnabled() const { return closeButtonEnabled_; }
    bool isMiniaturizeButtonVisible() const { return windowFlags().testFlag(Qt::WindowMinimizeButtonHint); }
    bool isZoomButtonVisible() const { return windowFlags().testFlag(Qt::WindowMaximizeButtonHint); }
    bool isCloseButtonVisible() const { return windowFlags().testFlag(Qt::WindowCloseButtonHint); }

    void show(bool center = true, bool makeKey = true, bool orderFrontRegardless = true);
    // The owner's close, which a disabled close button does not refuse.
    bool close();
    // Centres the window on its screen's available area.
    void center();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString title_;
    QWidget* rootView_;
    bool closeButtonEnabled_;
    bool ownerCloses_ = false;
};

}  // namespace quiven
