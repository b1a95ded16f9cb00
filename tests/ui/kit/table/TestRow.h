// A row object of the declarative table for the tests: text values as declared properties, an
// icon and a button.
#pragma once

#include "ui/kit/table/ButtonTableViewItem.h"
#include "ui/kit/table/IconTableViewItem.h"
#include "ui/kit/table/TableViewItem.h"

#include <QtCore/QObject>

namespace quiven::test {

// Keeps everything a table row can show in plain public fields, which a test may set directly or
// through the icon and button interfaces. The overrides only read and write those fields, so both
// ways give the same state. The three declared properties are reachable by name through the
// meta-object and have no notify signal. TableViewItem comes first among the bases because moc
// expects the QObject base there.
class TestRow : public TableViewItem, public IconTableViewItem, public ButtonTableViewItem {
    Q_OBJECT
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString fguid MEMBER fguid)
    Q_PROPERTY(int bays MEMBER bays)

public:
    explicit TestRow(QString name = {}, QString fguid = {}) : name(std::move(name)), fguid(std::move(fguid)) {}

    QString name;
    QString fguid;
    int bays = 4;

    // An empty optional means the row has no such value; a new row starts with no icon, tint,
    // title or tooltip and with an empty action.
    std::optional<QString> icon;
    std::optional<QColor> tint;
    std::optional<QString> title;
    std::function<void()> action;
    std::optional<QString> toolTip;
    bool warning = false;

    std::optional<QString> iconName() const override { return icon; }
    void setIconName(std::optional<QString> v) override { icon = std::move(v); }
    std::optional<QColor> iconColor() const override { return tint; }
    void setIconColor(std::optional<QColor> v) override { tint = v; }
    std::optional<QString> buttonTitle() const override { return title; }
    void setButtonTitle(std::optional<QString> v) override { title = std::move(v); }
    std::function<void()> buttonAction() const override { return action; }
    void setButtonAction(std::function<void()> v) override { action = std::move(v); }
    std::optional<QString> buttonToolTip() const override { return toolTip; }
    void setButtonToolTip(std::optional<QString> v) override { toolTip = std::move(v); }
    bool showsWarning() const override { return warning; }
    void setShowsWarning(bool v) override { warning = v; }
};

}  // namespace quiven::test
