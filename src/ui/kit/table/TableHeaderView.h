// The header of the application's tables: it takes no mouse input, so nobody selects, sorts,
// drags or resizes columns through it, and each column's header cell draws its section.
#pragma once

#include <QtWidgets/QHeaderView>

namespace quiven {

class ViewBasedTableView;

class TableHeaderView : public QHeaderView {
public:
    explicit TableHeaderView(QWidget* parent = nullptr);

    // The table it heads; none while it stands alone.
    ViewBasedTableView* tableView() const;

    // The header's height, 0 for its natural one.
    void setHeight(int height);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int height_ = 0;
};

}  // namespace quiven
