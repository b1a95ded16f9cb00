// The description of one column of the declarative table: a Text column shows the row value
// under its key as text, a Button column the row's button, an Icon column the row's symbol.
#pragma once

#include "foundation/gui/QuivenFont.h"
#include "ui/kit/table/TableParagraphStyle.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <optional>

namespace quiven {

enum class ColumnType { Text, Button, Icon };

class TableViewColumn {
public:
    // The value read from a row (none when the row has no such property) as cell text.
    using StringFromKeyValue = std::function<QString(const std::optional<QVariant>& value)>;
    // A string value as it is; anything else, and no value, as "".
    static QString stringValue(const std::optional<QVariant>& value);

    TableViewColumn(QString key, QString title, ColumnType type, bool editable = false, bool sortable = true,
                    bool resizable = false, bool hidden = false, double width = 100,
                    QuivenFont font = QuivenFont::regular(12), TableParagraphStyle paragraphStyle = {},
                    bool drawsTrailingBorder = false, bool drawsBottomBorder = true,
                    StringFromKeyValue stringFromKeyValue = stringValue);

    // The column's identifier, the identifier of the cells it reuses and a Text column's key.
    const QString& key() const { return key_; }
    const QString& title() const { return title_; }

    ColumnType type;
    bool editable;
    bool sortable;  // the coordinator may order the rows by it
    bool resizable;
    bool hidden;
    double width;  // the initial and the minimum width
    QuivenFont font;
    TableParagraphStyle paragraphStyle;
    bool drawsTrailingBorder;
    bool drawsBottomBorder;
    StringFromKeyValue stringFromKeyValue;

private:
    QString key_;
    QString title_;
};

}  // namespace quiven
