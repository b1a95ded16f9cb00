// The gallery's pages: one widget per family of the kit's widgets, laid out for a screenshot.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLayout;

namespace quiven::gallery {

struct Page {
    QString name;  // the PNG's base name
    std::function<std::unique_ptr<QWidget>()> build;
};

// colors, fonts, images, symbols, alerts, buttons, menus, the pages of ColourPages.h, then the
// pages of KitViewPages.h.
const std::vector<Page>& pages();

// A page: its title over the body, on the window background.
std::unique_ptr<QWidget> pageWidget(const QString& title, QLayout* body);

// A filled rectangle with a hairline for one colour, over a checkerboard that shows through
// translucent colours.
QWidget* swatch(QColor color, QSize size = {56, 32});

// A caption in the notes' grey, and a view above its caption.
QLabel* note(const QString& text);
QWidget* captioned(QWidget* view, const QString& text);

// A window's picture with a hairline where its frame would be, for windows that cannot sit in
// a layout.
QLabel* windowPicture(QWidget& window);

}  // namespace quiven::gallery
