// The print presenter of the applications: the platform's print preview, from which the user
// prints through its print panel.
#pragma once

#include "ui/kit/license/LicensePrintPresenter.h"

class QWidget;

namespace quiven {

class PrintPreviewPresenter : public LicensePrintPresenter {
public:
    explicit PrintPreviewPresenter(QWidget* parent = nullptr) : parent_(parent) {}
    void run(const LicensePrintJob& job) override;

private:
    QWidget* parent_;
};

}  // namespace quiven
