// The row body of an unshare that the other host refused: it asks whether to force-eject the
// container so that sharing it stops. Either button first clears the row, then answers.
#pragma once

#include "handoff/HandoffSession.h"
#include "handoff/HandoffSessionMetadata.h"

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace quiven {

class RetryHandoffView : public QWidget {
public:
    RetryHandoffView(HandoffSessionMetadata metadata, HandoffSession::Answer completion,
                     std::function<void()> onClear, QWidget* parent = nullptr);

    void setData(HandoffSessionMetadata metadata, HandoffSession::Answer completion, std::function<void()> onClear);
    QString message() const;
    QPushButton* forceEjectButton() const { return forceEject_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void answer(HandoffRequestResponse response);

    HandoffSessionMetadata metadata_;
    HandoffSession::Answer completion_;
    std::function<void()> onClear_;
    QLabel* message_;
    QPushButton* forceEject_;
    QPushButton* cancel_;
};

}  // namespace quiven
