// A pane of a headline, a line of detail below it and rows of named values, top-left with the
// kit's margins: what the small views show until their full content exists.
#pragma once

#include <QtWidgets/QWidget>

#include <utility>
#include <vector>

class QFormLayout;
class QLabel;

namespace quiven {

class SummaryPane : public QWidget {
public:
    explicit SummaryPane(QWidget* parent = nullptr);

    void setTexts(const QString& headline, const QString& detail);
    QString headline() const;
    QString detail() const;
    // Replaces the rows: each a name on the left and its value beside it.
    void setRows(const std::vector<std::pair<QString, QString>>& rows);
    std::vector<std::pair<QString, QString>> rows() const { return rows_; }

private:
    QLabel* headline_;
    QLabel* detail_;
    QFormLayout* form_;
    std::vector<std::pair<QString, QString>> rows_;
};

}  // namespace quiven
