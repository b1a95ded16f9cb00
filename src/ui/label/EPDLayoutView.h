// The tile by which the label editor offers one layout: its picture with its name beside it
// (standard) or under it with the caption "Label" (featured), outlined in the accent purple
// while it is the selected layout or while the pointer rests on it. The outline fades with the
// pointer and takes no room: a standard tile is always 138 points wide. A click is the
// container's business; the tile changes nothing outside itself. Main thread.
#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class QLabel;

namespace quiven {

class EPDLayoutView : public QWidget {
public:
    enum class Style { standard, featured };

    // The container makes a new tile whenever the picture, name, selection or style changes;
    // the pointer starts outside.
    EPDLayoutView(const QImage& image, const QString& layoutName, bool isSelected, Style style = Style::standard,
                  QWidget* parent = nullptr);

    const QString& layoutName() const { return layoutName_; }
    bool isSelected() const { return isSelected_; }
    Style style() const { return style_; }
    bool isHovered() const { return isHovered_; }

    // The parts, for the tests and the pictures.
    QLabel* picture() const { return picture_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* captionLabel() const { return caption_; }  // null for a standard tile
    QWidget* outline() const { return outline_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHovered(bool hovered);

    QString layoutName_;
    bool isSelected_;
    Style style_;
    bool isHovered_ = false;
    QLabel* picture_;
    QLabel* name_;
    QLabel* caption_ = nullptr;
    QWidget* outline_;
};

}  // namespace quiven
