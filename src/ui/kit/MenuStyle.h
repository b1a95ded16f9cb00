// The kit's style: Fusion, with menu entries drawn at their indentation level, and check boxes
// and radio buttons drawn to be seen on the dark panels: Fusion draws their boxes in the dark
// palette's base colour with a darker rim, grey on grey, and a checked box as a tick alone.
#pragma once

#include <QtWidgets/QProxyStyle>

class QAction;

namespace quiven::kit {

// Points of indentation per level.
inline constexpr int kMenuIndentationPerLevel = 12;

void setIndentationLevel(QAction* action, int level);
int indentationLevel(const QAction* action);

class MenuStyle : public QProxyStyle {
public:
    MenuStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
};

}  // namespace quiven::kit
