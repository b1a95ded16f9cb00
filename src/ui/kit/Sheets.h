// Sheets: a dialog shown window-modal over a parent window, ended once with a response code.
// The parent window takes the dialog as its child. Main thread only.
#pragma once

#include <functional>

class QDialog;
class QWidget;

namespace quiven::kit {

using SheetCompletion = std::function<void(int response)>;

// Shows the sheet over the window of `parent`; the completion runs when the sheet ends, through
// endSheet or when the dialog finishes (accepted 1, rejected 0). A sheet already shown, or a
// missing parent or sheet, is logged and nothing is shown.
void beginSheet(QWidget* parent, QDialog* sheet, SheetCompletion completion);
// Closes the sheet and runs its completion with the code; only the first end of a sheet counts.
void endSheet(QDialog* sheet, int response);
// The window the sheet is shown over while it is shown; none otherwise.
QWidget* sheetParent(const QDialog* sheet);

}  // namespace quiven::kit
