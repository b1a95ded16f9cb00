/*
 * Sets the field up in its constructor alone, echo mode first, because changing that also adjusts
 * the input hints.
 */
#include "ui/kit/NoAutofillSecureTextField.h"

namespace quiven {

NoAutofillSecureTextField::NoAutofillSecureTextField(QWidget* parent) : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    setCompleter(nullptr);
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
}

}  // namespace quiven
