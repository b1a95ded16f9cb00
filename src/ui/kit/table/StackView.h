// A row or column of views in three gravity areas: the leading (top) area hugs the start, the
// trailing (bottom) area the end, and the centre area sits in the middle of the room between
// them. Views keep their preferred sizes along the stack; across it they follow the alignment.
// A hidden view takes no place: the views after it close up.
#pragma once

#include <QtWidgets/QWidget>

#include <vector>

namespace quiven {

class StackView : public QWidget {
public:
    enum class Gravity { leading, center, trailing };  // top, centre, bottom when vertical

    explicit StackView(QWidget* parent = nullptr);

    Qt::Orientation orientation() const { return orientation_; }
    void setOrientation(Qt::Orientation orientation);
    // Leading/centre/trailing across the stack: Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight
    // for a vertical stack, Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom for a horizontal one.
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);

    void addView(QWidget* view, Gravity gravity);
    void removeView(QWidget* view);
    std::vector<QWidget*> views(Gravity gravity) const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QWidget* view;
        Gravity gravity;
    };
    int lengthOf(Gravity gravity) const;
    bool hasShownViews(Gravity gravity) const;
    int along(QSize size) const { return orientation_ == Qt::Vertical ? size.height() : size.width(); }
    int across(QSize size) const { return orientation_ == Qt::Vertical ? size.width() : size.height(); }
    void place();

    std::vector<Entry> entries_;
    Qt::Orientation orientation_ = Qt::Horizontal;
    Qt::Alignment alignment_ = Qt::AlignVCenter;
    double spacing_ = 8;
};

}  // namespace quiven
