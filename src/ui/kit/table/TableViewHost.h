// Shows a declarative TableView: a QuivenTableView filling the host, with a coordinator as its
// data source, delegate and additional delegate. The columns, the header, the scroller, the
// multiple selection, the header colour and the double-click callback are taken when the host
// is made; update() takes only the rows, the footer and the selection switch. A click on a
// sortable column's title sorts the rows by it, alternately ascending and descending.
#pragma once

#include "ui/kit/table/TableView.h"

#include <QtWidgets/QWidget>

#include <memory>

namespace quiven {

class QuivenTableView;
class TableViewCoordinator;

class TableViewHost : public QWidget {
public:
    static constexpr int kHeaderHeight = 28;

    explicit TableViewHost(const TableView& view, QWidget* parent = nullptr);
    ~TableViewHost() override;

    using QWidget::update;
    void update(const TableView& view);

    QuivenTableView* tableView() const { return table_; }
    TableViewCoordinator& coordinator() const { return *coordinator_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildColumns(const TableView& view);

    std::unique_ptr<TableViewCoordinator> coordinator_;
    QuivenTableView* table_;
    QString sortKey_;
    bool sortAscending_ = true;
};

}  // namespace quiven
