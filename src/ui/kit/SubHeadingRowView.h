// A sub-heading line: a small icon, 13 by 13 points whatever the picture's size (a template
// picture drawn in grey), and 9 points after it the grey title, at the leading edge of the full
// width offered.
#pragma once

#include <QtWidgets/QWidget>

class QLabel;

namespace quiven {

class SubHeadingRowView : public QWidget {
public:
    static constexpr int iconSide = 13;
    static constexpr int spacing = 9;

    // The image is one of the application's images; the title is shown as it is.
    SubHeadingRowView(const QString& imageName, const QString& title, QWidget* parent = nullptr);

    QLabel* iconView() const { return icon_; }
    QLabel* titleView() const { return title_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void drawIcon();

    QString imageName_;
    QLabel* icon_;
    QLabel* title_;
};

}  // namespace quiven
