// The main window's tab control: a row of segments, at most one selected, each carrying a tag.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QButtonGroup;
class QToolButton;

namespace quiven::shell {

class SegmentedControl : public QWidget {
public:
    // One segment per label, tagged by its position; segment 0 starts selected.
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

    int segmentCount() const;
    // The selected segment's index, -1 when none is.
    int selectedSegment() const;
    // Selects the segment (none for -1 or an index out of range).
    void setSelectedSegment(int index);
    // Selects the segment with the tag; false (selection unchanged) when none has it.
    bool selectSegment(int tag);
    int tag(int segment) const;
    QString label(int segment) const;
    QToolButton* segmentButton(int segment) const;

    // Called when the user picks a segment.
    void setOnValueChanged(std::function<void()> action) { onValueChanged_ = std::move(action); }

private:
    void setSelection(QToolButton* selected);

    std::vector<QToolButton*> segments_;
    std::function<void()> onValueChanged_;
};

}  // namespace quiven::shell
