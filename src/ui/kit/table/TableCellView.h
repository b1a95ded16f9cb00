// A cell of a view-based table: a widget with the identifier under which its table reuses it,
// and an optional standard text field that the table and its factories fill.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

namespace quiven {

class TableCellTextField;

class TableCellView : public QWidget {
public:
    explicit TableCellView(QWidget* parent = nullptr);

    const QString& identifier() const { return identifier_; }
    void setIdentifier(const QString& identifier) { identifier_ = identifier; }

    TableCellTextField* textField() const { return textField_; }
    void setTextField(TableCellTextField* field) { textField_ = field; }

private:
    QString identifier_;
    TableCellTextField* textField_ = nullptr;
};

}  // namespace quiven
