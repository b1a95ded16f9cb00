// The small pieces the dialogs' views are built from: a font of a pixel size, a wrapping
// plain-text label, a button that Return reaches only when it is the default one, the warning row
// in which the password sheets show why a password was refused, the spinner and button row at a
// sheet's foot, and the guard that keeps a sheet
// whose work still runs from being closed. Main thread.
#pragma once

#include <QtCore/QString>
#include <QtGui/QFont>

#include <string>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quiven {

namespace kit {
class ImageView;
class SpinningProgressIndicator;
}  // namespace kit

namespace dialogs {

// The fixed-size column of a sheet's content, with the sheets' margins, set on the view.
QVBoxLayout* makeSheetLayout(QWidget* view);
// The view's window while it is shown as a sheet; none otherwise.
QDialog* shownSheet(const QWidget* view);
QFont viewFont(int pixels, bool bold);
QLabel* viewLabel(const QString& text, int pixels, bool bold, Qt::Alignment alignment, QWidget* parent);
QPushButton* viewButton(const QString& title, const char* name, QWidget* parent);

// A caution picture beside a wrapping text in the warning colour; both start hidden.
struct WarningRow {
    QHBoxLayout* layout = nullptr;
    kit::ImageView* image = nullptr;
    QLabel* text = nullptr;
};
WarningRow makeWarningRow(QWidget* parent, const char* imageName, const char* textName);

// The small spinner a sheet runs while its work runs; hidden (keeping its place) while still.
kit::SpinningProgressIndicator* makeSpinner(QWidget* parent, const char* name);
void spin(kit::SpinningProgressIndicator* spinner, bool on);
// The row at a sheet's foot: the leading widget (a spinner, a button) at the left, the other
// button and the default one (made the default here) at the right.
QHBoxLayout* makeButtonRow(QWidget* leading, QPushButton* other, QPushButton* defaultButton);

// While the cancel button is disabled (the sheet's work runs), Escape and the window's close
// request do nothing: they are that button by other means.
void holdWhileBusy(QDialog* window, QPushButton* cancelButton);

}  // namespace dialogs
}  // namespace quiven
