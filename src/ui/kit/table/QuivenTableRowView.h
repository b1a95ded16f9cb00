// A row whose selection drawing can be switched off and which reports itself emphasised only
// when its owner asks for it, whatever the table's focus.
#pragma once

#include "ui/kit/table/TableRowView.h"

namespace quiven {

class QuivenTableRowView : public TableRowView {
public:
    virtual bool highlightOnSelection() const { return highlightOnSelection_; }
    virtual void setHighlightOnSelection(bool on) { highlightOnSelection_ = on; }
    virtual bool emphasizedOnSelection() const { return emphasizedOnSelection_; }
    virtual void setEmphasizedOnSelection(bool on) { emphasizedOnSelection_ = on; }

    bool isEmphasized() const override { return emphasizedOnSelection_; }
    void drawSelection(QPainter& painter, const QRect& rect) const override;

private:
    bool highlightOnSelection_ = true;
    bool emphasizedOnSelection_ = false;
};

}  // namespace quiven
