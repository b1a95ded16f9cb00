// A cell of a view-based table: a widget with the identifier under which its table reuses it,
// and an optional standard text field that the table and its factories fill. The cell holds the
// field weakly: a reused cell whose field was replaced or deleted answers none, never a field
// that is gone.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

namespace quiven {

class TableCellTextField;

class TableCellView : public QWidget {
public:
    explicit TableCellView(QWidget* parent = nullptr);

    const QString& identifier() const { return identifier_; }
    void setIdentifier(const QString& identifier) { identifier_ = identifier; }

    TableCellTextField* textField() const;
    void setTextField(TableCellTextField* field);

private:
    QString identifier_;
    QPointer<TableCellTextField> textField_;
};

}  // namespace quiven
