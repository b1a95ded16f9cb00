// The row body of a hand-over that ended in failure: its error message and a clear button.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <string>

class QLabel;
class QToolButton;

namespace quiven {

class FailedHandoffView : public QWidget {
public:
    FailedHandoffView(std::string errorMessage, std::function<void()> onClear, QWidget* parent = nullptr);

    void setData(std::string errorMessage, std::function<void()> onClear);
    QString message() const;
    QToolButton* clearButton() const { return clear_; }

private:
    std::function<void()> onClear_;
    QLabel* message_;
    QToolButton* clear_;
};

}  // namespace quiven
