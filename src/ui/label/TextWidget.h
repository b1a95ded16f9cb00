// The overlay widget of a text, time or ring element. A click opens the text editor below the
// element; each text it reports goes into the element's JSON at once and then, on a later turn
// of the main queue, into the renderer and the grids on screen: with "Change All" into the
// element of that name in every state, else into this state's grid only. A commit closes the
// editor; closing it, however it happens, commits the element's JSON into its grid. Main thread.
#pragma once

#include "ui/label/ElementWidget.h"

#include <optional>
#include <string>

#include <QtCore/QString>

namespace quiven {

class TextWidget : public ElementWidget {
public:
    using ElementWidget::ElementWidget;

    void showMenu(QPointF point) override;
    // A preview (commit false) or a commit of the editor's text.
    void updateText(const std::string& text, bool commit, bool changeAll);

    // The kind's name for the editor's title: the JSON's "kind" without one leading "w"; none
    // when the JSON is no dictionary or its "kind" no string.
    std::optional<QString> kindDisplayName() const;
};

}  // namespace quiven
