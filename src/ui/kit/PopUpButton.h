// A button that shows its selected item's title and, when clicked, a menu of its items to choose
// from (ActionMenuItems, or any action, and separators). Titles are plain text: "&" is written as
// it stands rather than marking a shortcut, and nothing in a title is read as markup. Choosing an
// item selects it and then runs the button's action. Main thread.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QPushButton>

#include <functional>
#include <optional>

class QMenu;

namespace quiven::kit {

class PopUpButton : public QPushButton {
public:
    explicit PopUpButton(QWidget* parent = nullptr);

    // The menu text of a plain title ("&" doubled) and back.
    static QString menuText(const QString& title);
    static QString title(const QAction* item);

    // Takes the item; its text is set from the plain title.
    void addItem(QAction* item, const QString& title);
    void addSeparator();
    void removeAllItems();
    QList<QAction*> itemArray() const;
    QMenu* menu() const { return menu_; }

    // None until one is selected; a separator or an item of another button selects nothing.
    QAction* selectedItem() const { return selected_; }
    void selectItem(QAction* item);
    QString titleOfSelectedItem() const;

    // The font and colour of every title, on the button and in the menu.
    void setTitleStyle(std::optional<QFont> font, std::optional<QColor> color);

    const std::function<void()>& action() const { return action_; }
    void setAction(std::function<void()> action) { action_ = std::move(action); }

private:
    void chosen(QAction* item);

    QMenu* menu_;
    QAction* selected_ = nullptr;
    std::function<void()> action_;
    std::optional<QColor> color_;
};

}  // namespace quiven::kit
