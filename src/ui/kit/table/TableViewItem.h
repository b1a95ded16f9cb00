// One row object of the declarative table. Its values are read by key as object properties
// (declared Q_PROPERTYs or dynamic ones). Two row objects are equal when isEqual says so, which
// is identity unless a subclass decides otherwise.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <optional>

namespace quiven {

class TableViewItem : public QObject {
public:
    TableViewItem() = default;

    // The placeholder of the row's Text cells; none at first.
    std::optional<QString> placeholder;

    virtual bool isEqual(const TableViewItem& other) const { return this == &other; }
};

}  // namespace quiven
