/*
 * Replaces the label's whole font, so earlier font settings are lost; at size 14 the letters stand
 * 1.4 further apart.
 */
#include "ui/status/views/PanelHeader.h"

#include "foundation/gui/QuivenFont.h"
#include "ui/kit/KitFont.h"

#include <QtGui/QFont>
#include <QtWidgets/QLabel>

namespace quiven {

void allCapsHeader(QLabel& label, double size)
{
    QFont font = kit::font(QuivenFont::medium(size));
    font.setCapitalization(QFont::AllUppercase);
    font.setLetterSpacing(QFont::AbsoluteSpacing, size * 0.1);
    label.setFont(font);
}

}  // namespace quiven
