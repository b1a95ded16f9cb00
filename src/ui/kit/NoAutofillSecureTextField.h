// A password field that never offers autofill: its text is hidden, it has no completer, and it
// tells input methods that the text is sensitive, so they neither predict nor remember it.
#pragma once

#include <QtWidgets/QLineEdit>

namespace quiven {

class NoAutofillSecureTextField : public QLineEdit {
public:
    explicit NoAutofillSecureTextField(QWidget* parent = nullptr);

    bool isPasswordAutofillEnabled() const { return false; }
};

}  // namespace quiven
