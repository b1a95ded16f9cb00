/*
 * Builds the parts that dialog views share: fonts, labels, buttons, warning rows, spinners and
 * button rows, plus a guard that keeps a busy window open. Widgets get the parent passed in, while
 * the row layouts come back without one and have to be added to a layout by the caller. The guard
 * reads the busy state from the Cancel button: disabled means busy.
 */
#include "ui/dialogs/views/DialogWidgets.h"

#include "ui/kit/Image.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/SpinningProgressIndicator.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quiven::dialogs {

namespace {

// Belongs to the window it watches and is deleted with it.
class BusyGuard : public QObject {
public:
    BusyGuard(QDialog* window, QPushButton* cancelButton) : QObject(window), cancel_(cancelButton) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Tested for each event, so enabling the button releases the window at once. If the button
        // has been deleted, the guard lets everything through.
        if (!cancel_ || cancel_->isEnabled())
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::Close) {
            // Returning true alone would not hold the window: a close event starts out accepted,
            // and close() goes by that state.
            event->ignore();
            return true;
        }
        // QDialog rejects itself on Escape without a close event, so the key has to be stopped
        // separately.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QPushButton> cancel_;
};

}  // namespace

QVBoxLayout* makeSheetLayout(QWidget* view)
{
    auto* root = new QVBoxLayout(view);
    root->setContentsMargins(20, 18, 20, 16);
    root->setSpacing(0);
    root->setSizeConstraint(QLayout::SetFixedSize);
    return root;
}

// Finds the sheet that hosts the view. Null when the view's window is no dialog, is the view
// itself, or is not attached to a parent as a sheet.
QDialog* shownSheet(const QWidget* view)
{
    auto* sheet = qobject_cast<QDialog*>(view->window());
    if (!sheet || sheet == view || !kit::sheetParent(sheet))
        return nullptr;
    return sheet;
}

// Starts from the font of a fresh widget without a parent, so a font set on the surrounding view
// does not carry over.
QFont viewFont(int pixels, bool bold)
{
    QFont f = QWidget().font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QLabel* viewLabel(const QString& text, int pixels, bool bold, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(viewFont(pixels, bold));
    label->setWordWrap(true);
    label->setAlignment(alignment);
    // Texts may contain names; as plain text, a name such as <b>x</b> is shown literally instead
    // of being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QPushButton* viewButton(const QString& title, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(title, parent);
    b->setObjectName(name);
    // Return reaches only the default button, whatever has the focus.
    b->setAutoDefault(false);
    return b;
}

// Both widgets start hidden and then take no room, so the caller has to show the image and the
// text together.
WarningRow makeWarningRow(QWidget* parent, const char* imageName, const char* textName)
{
    WarningRow row;
    row.layout = new QHBoxLayout;
    row.layout->setSpacing(6);
    row.image = new kit::ImageView(parent);
    row.image->setObjectName(imageName);
    row.image->setImage(kit::Image::named("caution"));
    row.image->setFixedSize(16, 16);
    row.text = viewLabel({}, 12, false, Qt::AlignLeft | Qt::AlignVCenter, parent);
    row.text->setObjectName(textName);
    QPalette warning = row.text->palette();
    warning.setColor(QPalette::WindowText, QColor(0xff, 0x6b, 0x60));
    row.text->setPalette(warning);
    row.layout->addWidget(row.image, 0, Qt::AlignTop);
    row.layout->addWidget(row.text, 1);
    row.image->hide();
    row.text->hide();
    return row;
}

kit::SpinningProgressIndicator* makeSpinner(QWidget* parent, const char* name)
{
    auto* spinner = new kit::SpinningProgressIndicator(parent);
    spinner->setObjectName(name);
    spinner->setFixedSize(16, 16);
    QSizePolicy policy = spinner->sizePolicy();
    // Unlike the warning row, a hidden spinner keeps its 16 x 16 place, so its neighbours do not
    // shift when it starts or stops.
    policy.setRetainSizeWhenHidden(true);
    spinner->setSizePolicy(policy);
    spinner->hide();
    return spinner;
}

void spin(kit::SpinningProgressIndicator* spinner, bool on)
{
    if (on)
        spinner->startAnimation();
    else
        spinner->stopAnimation();
    spinner->setVisible(on);
}

// The stretch pushes both buttons to the right, with the default one last; leading stays at the
// left edge.
QHBoxLayout* makeButtonRow(QWidget* leading, QPushButton* other, QPushButton* defaultButton)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    defaultButton->setDefault(true);
    row->addWidget(leading);
    row->addStretch(1);
    row->addWidget(other);
    row->addWidget(defaultButton);
    return row;
}

// Does nothing if either pointer is null. The filter stays for the window's lifetime, so one call
// per window is enough.
void holdWhileBusy(QDialog* window, QPushButton* cancelButton)
{
    if (window && cancelButton)
        window->installEventFilter(new BusyGuard(window, cancelButton));
}

}  // namespace quiven::dialogs
