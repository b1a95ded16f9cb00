// The kit's look of an alert: the style's icon, the message in bold, the informative text, the
// accessory widget and the buttons, the first one rightmost and default. Pressing the n-th
// button added ends the dialog with kAlertFirstButtonReturn + n; closing it otherwise with 0.
#pragma once

#include "alert/Alert.h"

#include <QtCore/QList>
#include <QtWidgets/QDialog>

class QPushButton;

namespace quiven::kit {

class AlertDialog : public QDialog {
public:
    explicit AlertDialog(const Alert& alert, QWidget* parent = nullptr);
    ~AlertDialog() override;

    // In the order they were added (the default button alone when the alert has none).
    const QList<QPushButton*>& buttons() const { return buttons_; }

private:
    std::shared_ptr<QWidget> accessory_;
    QList<QPushButton*> buttons_;
};

}  // namespace quiven::kit
