// The licence-agreement sheet's content: the licence text, Print, Cancel and Agree. Agree is
// enabled once the user has scrolled to the end of the text (or at once when the text needs no
// scrolling) and stays so. Agreeing records the acceptance in the shared preferences; the sheet
// tells its presenter only the response: 0 for Cancel, 1 for Agree. Its window is the scene
// "LicenseWindowController" of the interface "LicenseController". Main thread.
#pragma once

#include "security/Rfc3339.h"
#include "ui/kit/ViewController.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QPushButton;
class QTextEdit;

namespace quiven {

class LicensePrintPresenter;

class LicenseViewController : public ViewController {
public:
    explicit LicenseViewController(QWidget* parent = nullptr);
    ~LicenseViewController() override;

    // Registers the window's scene with the storyboard manager (once at start).
    static void registerScene();

    // The licence resource's base name (extension "html") and the print job's title.
    const QString licenseName = QStringLiteral("quivenProductLicenseAgreement");

    // The text view; it scrolls its text itself.
    QTextEdit* licenseText() const { return licenseText_; }
    QPushButton* agreeButton() const { return agreeButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* printButton() const { return printButton_; }

    // The buttons' actions.
    void printAction();
    void cancelAction();
    void agreeAction();

    // Where prints go; the print preview until one is set.
    void setPrintPresenter(std::shared_ptr<LicensePrintPresenter> presenter);
    // The moment an agreement is recorded with; the current time until one is set.
    void setClock(std::function<Date()> now);

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    // Each move of the text's scroll position.
    void contentViewDidChangeBounds();
    // At appearance: Agree is enabled when the text needs no scrolling.
    void enableAgreeIfNothingScrolls();
    void loadLicenseText();
    void endSheet(int response);

    QPointer<QTextEdit> licenseText_;
    QPointer<QPushButton> agreeButton_, cancelButton_, printButton_;
    std::shared_ptr<LicensePrintPresenter> printPresenter_;
    std::function<Date()> now_;
    bool loading_ = false;
};

}  // namespace quiven
