/*
 * Builds one QPalette from QuivenColor cases and fixed greys and installs it together with
 * MenuStyle. Code that reads palette roles follows it, such as paintFocusRing(), which takes its
 * ring colour from Highlight.
 */
#include "ui/kit/DarkPalette.h"

#include "ui/kit/MenuStyle.h"
#include "ui/kit/QuivenColor.h"

#include <QtWidgets/QApplication>

namespace quiven::kit {

QPalette darkPalette()
{
    const QColor window = QuivenColor(QuivenColor::Case::Eerie).qColor();
    const QColor base = QuivenColor(QuivenColor::Case::Night).qColor();
    const QColor raised = QuivenColor(QuivenColor::Case::Jet).qColor();
    const QColor text = QColor::fromRgbF(1, 1, 1, 0.85f);
    const QColor accent = QuivenColor(QuivenColor::Case::QuivenPurple).qColor();

    QPalette p;
    // Without a group, setColor() sets the role for the active, inactive and disabled groups
    // alike.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, raised);
    p.setColor(QPalette::ToolTipBase, raised);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(128, 128, 128));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, raised);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(90, 90, 90));
    p.setColor(QPalette::Midlight, QColor(70, 70, 70));
    p.setColor(QPalette::Mid, QColor(61, 61, 61));
    p.setColor(QPalette::Dark, QColor(85, 85, 85));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QuivenColor(QuivenColor::Case::TitlePurple).qColor());
    // These must follow the calls above, which would otherwise overwrite the disabled grey with
    // the normal text colour.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
    return p;
}

void applyDarkPalette()
{
    // The style goes first because QApplication::setStyle() can put the palette back to the
    // style's own. The application takes ownership of the style object.
    QApplication::setStyle(new MenuStyle);
    QApplication::setPalette(darkPalette());
}

}  // namespace quiven::kit
