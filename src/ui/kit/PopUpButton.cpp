/*
 * Keeps one pointer to the chosen entry and mirrors its text on the button. A click in the menu
 * goes through chosen(), which selects the entry and then runs the action; selectItem() called
 * from code changes the selection without running it. Texts are stored with doubled ampersands on
 * both menu and button, and title() undoes that for readers.
 */
#include "ui/kit/PopUpButton.h"

#include <QtWidgets/QMenu>

namespace quiven::kit {

PopUpButton::PopUpButton(QWidget* parent) : QPushButton(parent), menu_(new QMenu(this))
{
    setMenu(menu_);
    QObject::connect(menu_, &QMenu::triggered, this, [this](QAction* item) { chosen(item); });
    // The list opens with the chosen item highlighted, where the arrow keys go on from.
    QObject::connect(menu_, &QMenu::aboutToShow, this, [this] {
        if (selected_ && menu_->actions().contains(selected_))
            menu_->setActiveAction(selected_);
    });
}

QString PopUpButton::menuText(const QString& title)
{
    QString text = title;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString PopUpButton::title(const QAction* item)
{
    if (!item)
        return {};
    QString text = item->text();
    return text.replace(QLatin1String("&&"), QLatin1String("&"));
}

void PopUpButton::addItem(QAction* item, const QString& title)
{
    item->setParent(menu_);
    item->setText(menuText(title));
    // Lets a font set earlier through setTitleStyle() reach entries added later.
    if (font() != QFont())
        item->setFont(font());
    menu_->addAction(item);
}

void PopUpButton::addSeparator() { menu_->addSeparator(); }

void PopUpButton::removeAllItems()
{
    // Dropped first, since clearing the menu deletes the action it points to.
    selected_ = nullptr;
    // Deletes the items the menu owns: every one added here.
    menu_->clear();
    setText(QString());
}

QList<QAction*> PopUpButton::itemArray() const { return menu_->actions(); }

void PopUpButton::selectItem(QAction* item)
{
    // A refused call leaves the earlier selection and button text as they were.
    if (!item || item->isSeparator() || !menu_->actions().contains(item))
        return;
    selected_ = item;
    // Copied still doubled, because a button also reads a single ampersand as a shortcut mark.
    setText(item->text());
}

QString PopUpButton::titleOfSelectedItem() const { return title(selected_); }

void PopUpButton::setTitleStyle(std::optional<QFont> font, std::optional<QColor> color)
{
    if (font) {
        setFont(*font);
        menu_->setFont(*font);
        for (QAction* item : menu_->actions())
            item->setFont(*font);
    }
    color_ = color;
    QPalette p = palette();
    if (color) {
        p.setColor(QPalette::ButtonText, *color);
        p.setColor(QPalette::WindowText, *color);
    }
    setPalette(p);
    QPalette m = menu_->palette();
    if (color) {
        m.setColor(QPalette::Text, *color);
        m.setColor(QPalette::WindowText, *color);
        m.setColor(QPalette::ButtonText, *color);
    }
    menu_->setPalette(m);
}

void PopUpButton::chosen(QAction* item)
{
    if (!item || item->isSeparator())
        return;
    selectItem(item);
    // Runs last, so the action already sees the new selection.
    if (action_)
        action_();
}

}  // namespace quiven::kit
