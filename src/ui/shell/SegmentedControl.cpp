/*
 * Builds a row of checkable tool buttons and keeps their checked states exclusive by hand. The
 * buttons themselves hold the selection: reading it scans them, and each change goes through
 * setSelection, which rewrites them all. A click also calls the owner's callback, while a
 * selection made from code does not, so an owner that selects a segment must update its own
 * content.
 */
#include "ui/shell/SegmentedControl.h"

#include "ui/kit/FocusMark.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

namespace quiven::shell {

namespace {

// Rounded ends on the outer segments, a hairline between them, the selected one lit.
QString segmentStyle(int index, int count)
{
    // With three segments the first gets 6px on the left, the middle none and the last 6px on the
    // right. A single segment is both first and last, so all its corners are round.
    const QString left = index == 0 ? "6px" : "0px";
    const QString right = index == count - 1 ? "6px" : "0px";
    return QStringLiteral(
               "QToolButton { color: rgba(255,255,255,0.85); background: rgba(255,255,255,0.08);"
               " border: 0.5px solid rgba(255,255,255,0.18); padding: 2px 14px;"
               " border-top-left-radius: %1; border-bottom-left-radius: %1;"
               " border-top-right-radius: %2; border-bottom-right-radius: %2; }"
               "QToolButton:checked { background: rgba(255,255,255,0.26); color: white; }")
        .arg(left, right);
}

}  // namespace

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(labels[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        // The tag is kept on the button as a dynamic property, which tag() reads back.
        button->setProperty("segmentTag", i);
        button->setStyleSheet(segmentStyle(i, int(labels.size())));
        button->setMinimumWidth(72);
        kit::FocusMark::install(button);
        layout->addWidget(button);
        segments_.push_back(button);
        // Qt has already toggled the button when clicked arrives, so a click on the lit segment
        // has just unchecked it. Qt does not emit clicked for setChecked, so setSelection cannot
        // call back into this handler. The callback also runs when the lit segment is clicked
        // again.
        connect(button, &QToolButton::clicked, this, [this, button] {
            // Picking the selected segment keeps it selected.
            setSelection(button);
            if (onValueChanged_)
                onValueChanged_();
        });
    }
    // With an empty label list index 0 is out of range, so nothing is selected.
    setSelectedSegment(0);
}

int SegmentedControl::segmentCount() const { return int(segments_.size()); }

int SegmentedControl::selectedSegment() const
{
    for (size_t i = 0; i < segments_.size(); ++i)
        if (segments_[i]->isChecked())
            return int(i);
    return -1;
}

void SegmentedControl::setSelectedSegment(int index)
{
    setSelection(index >= 0 && index < segmentCount() ? segments_[size_t(index)] : nullptr);
}

// Tags equal positions here: with three segments, 2 lights the last one, while 3 matches nothing
// and leaves the selection alone.
bool SegmentedControl::selectSegment(int wanted)
{
    for (int i = 0; i < segmentCount(); ++i)
        if (tag(i) == wanted) {
            setSelectedSegment(i);
            return true;
        }
    return false;
}

int SegmentedControl::tag(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? segments_[size_t(segment)]->property("segmentTag").toInt() : -1;
}

QString SegmentedControl::label(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? segments_[size_t(segment)]->text() : QString();
}

QToolButton* SegmentedControl::segmentButton(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? segments_[size_t(segment)] : nullptr;
}

// A null pointer matches no button and so clears the whole row.
void SegmentedControl::setSelection(QToolButton* selected)
{
    for (QToolButton* button : segments_)
        button->setChecked(button == selected);
}

}  // namespace quiven::shell
