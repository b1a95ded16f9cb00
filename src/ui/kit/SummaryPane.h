// A pane of a headline and a line of detail below it, top-left with the kit's margins: what the
// small views show until their full content exists.
#pragma once

#include <QtWidgets/QWidget>

class QLabel;

namespace quiven {

class SummaryPane : public QWidget {
public:
    explicit SummaryPane(QWidget* parent = nullptr);

    void setTexts(const QString& headline, const QString& detail);
    QString headline() const;
    QString detail() const;

private:
    QLabel* headline_;
    QLabel* detail_;
};

}  // namespace quiven
