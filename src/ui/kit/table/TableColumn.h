// One column of a view-based table: its identifier, width limits, how it may be resized, whether
// it is hidden, and the header cell that draws its title.
#pragma once

#include "ui/kit/table/TableHeaderCell.h"

#include <QtCore/QString>

#include <memory>

namespace quiven {

class ViewBasedTableView;

class TableColumn {
public:
    enum ResizingOption { noResizing = 0, autoresizingMask = 1, userResizingMask = 2 };

    explicit TableColumn(QString identifier);

    const QString& identifier() const { return identifier_; }
    const QString& title() const { return title_; }
    void setTitle(const QString& title);

    double width() const { return width_; }
    // Kept within the minimum and maximum width.
    void setWidth(double width);
    double minWidth() const { return minWidth_; }
    void setMinWidth(double width);
    double maxWidth() const { return maxWidth_; }
    void setMaxWidth(double width);
    int resizingMask() const { return resizingMask_; }
    void setResizingMask(int mask);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);

    TableHeaderCell* headerCell() const { return headerCell_.get(); }
    void setHeaderCell(std::unique_ptr<TableHeaderCell> cell);

    ViewBasedTableView* tableView() const { return tableView_; }

private:
    friend class ViewBasedTableView;
    void changed();

    QString identifier_;
    QString title_;
    double width_ = 100;
    double minWidth_ = 10;
    double maxWidth_ = 1e6;
    int resizingMask_ = autoresizingMask | userResizingMask;
    bool hidden_ = false;
    std::unique_ptr<TableHeaderCell> headerCell_;
    ViewBasedTableView* tableView_ = nullptr;
};

}  // namespace quiven
