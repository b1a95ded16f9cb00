/*
 * Builds column descriptions and supplies their default text converter. The constructor stores its
 * arguments without checking them, so keys, widths and the converter must be valid when given.
 */
#include "ui/kit/table/TableViewColumn.h"

namespace quiven {

QString TableViewColumn::stringValue(const std::optional<QVariant>& value)
{
    // The type is tested, not converted: an int 5 gives "", not "5", so a column of numbers needs
    // its own converter.
    if (value && value->typeId() == QMetaType::QString)
        return value->toString();
    return QString();
}

TableViewColumn::TableViewColumn(QString key, QString title, ColumnType type, bool editable, bool sortable, bool resizable,
                                 bool hidden, double width, QuivenFont font, TableParagraphStyle paragraphStyle,
                                 bool drawsTrailingBorder, bool drawsBottomBorder, StringFromKeyValue stringFromKeyValue)
    : type(type), editable(editable), sortable(sortable), resizable(resizable), hidden(hidden), width(width), font(font),
      paragraphStyle(paragraphStyle), drawsTrailingBorder(drawsTrailingBorder), drawsBottomBorder(drawsBottomBorder),
      stringFromKeyValue(std::move(stringFromKeyValue)), key_(std::move(key)), title_(std::move(title))
{
}

}  // namespace quiven
