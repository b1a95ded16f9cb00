// A cell that shows one content widget filling it. A new content replaces the earlier one, so a
// reused cell never piles up content.
#pragma once

#include "ui/kit/table/TableCellView.h"

#include <memory>

namespace quiven {

class QuivenTableCellHostingView : public TableCellView {
public:
    explicit QuivenTableCellHostingView(QWidget* parent = nullptr);

    virtual void setContent(std::unique_ptr<QWidget> content);
    QWidget* content() const { return content_; }

private:
    QWidget* content_ = nullptr;
};

}  // namespace quiven
