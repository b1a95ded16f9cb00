// The decoration of a custom menu entry: an image of the application shown as a template, or
// an indentation level.
#pragma once

#include <QtCore/QString>

namespace quiven {

struct MenuItemIconType {
    enum class Kind { icon, indented };

    static MenuItemIconType icon(QString name) { return {Kind::icon, std::move(name), 0}; }
    static MenuItemIconType indented(int level) { return {Kind::indented, QString(), level}; }

    Kind kind;
    QString name;   // of `icon`
    int level = 0;  // of `indented`
};

}  // namespace quiven
