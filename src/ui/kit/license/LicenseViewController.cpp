/*
 * Shows the licence text in a sheet and keeps the Agree button disabled until the text's end has
 * been reached, or until it turns out that nothing needs scrolling. Each appearance reloads the
 * text with loading_ set, so scroll bar moves during the load don't count, and then checks from
 * the event loop whether it fits. Cancel ends the sheet with 0; Agree records the acceptance first
 * and ends it with 1. Printing works on a copy of the document and leaves the sheet open.
 */
#include "ui/kit/license/LicenseViewController.h"

#include "foundation/L10n.h"
#include "foundation/app/LicenseAgreement.h"
#include "foundation/host/AppLog.h"
#include "platform/bundle/Bundle.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/license/LicensePrintJob.h"
#include "ui/kit/license/PrintPreviewPresenter.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <filesystem>
#include <optional>

namespace quiven {

namespace {

// The licence file's text; none when it cannot be read or is not UTF-8.
std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so only the error state tells a broken
    // read from a complete one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    // Malformed bytes are decoded to replacement characters, so the decoder has to be asked
    // whether it met some.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

}  // namespace

LicenseViewController::LicenseViewController(QWidget* parent)
    : ViewController(parent), now_([] { return DateClock::now(); })
{
    licenseText_ = new QTextEdit(this);
    licenseText_->setReadOnly(true);
    licenseText_->setMinimumSize(480, 320);
    printButton_ = new QPushButton(QString::fromStdString(L10n::text("LICENSE_PRINT_BUTTON", "Print...", "")), this);
    cancelButton_ = new QPushButton(QString::fromStdString(L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel")), this);
    agreeButton_ = new QPushButton(QString::fromStdString(L10n::text("LICENSE_AGREE_BUTTON", "Agree", "")), this);
    agreeButton_->setEnabled(false);
    agreeButton_->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(printButton_);
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(agreeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(licenseText_, 1);
    layout->addLayout(buttons);

    connect(printButton_, &QPushButton::clicked, this, [this] { printAction(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelAction(); });
    connect(agreeButton_, &QPushButton::clicked, this, [this] { agreeAction(); });
}

LicenseViewController::~LicenseViewController() = default;

void LicenseViewController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::licenseController, SceneIdentifier::licenseWindowController, [] {
        auto* window = new QDialog;
        window->setWindowTitle(QString::fromStdString(L10n::text("LICENSE_WINDOW_TITLE", "License Agreement", "")));
        window->resize(640, 560);
        // The view controller is created without a parent; WindowController adds it to the
        // window's layout, which makes the window its owner.
        return new WindowController(window, new LicenseViewController);
    });
}

void LicenseViewController::setPrintPresenter(std::shared_ptr<LicensePrintPresenter> presenter)
{
    printPresenter_ = std::move(presenter);
}

void LicenseViewController::setClock(std::function<Date()> now) { now_ = std::move(now); }

void LicenseViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // Connected here and not on each appearance, because viewDidLoad runs once and a repeated
    // connection would call the handler several times per move.
    connect(licenseText_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { contentViewDidChangeBounds(); });
}

void LicenseViewController::viewWillAppear()
{
    ViewController::viewWillAppear();
    loading_ = true;
    loadLicenseText();
    loading_ = false;
    // Text that fits without scrolling has been read once it is shown: check after the window's
    // layout has given the text its size.
    QTimer::singleShot(0, this, [this] { enableAgreeIfNothingScrolls(); });
}

void LicenseViewController::loadLicenseText()
{
    const auto path = std::filesystem::path(platform::bundle::resourceDirectory()) / (licenseName.toStdString() + ".html");
    const QString file = QString::fromStdString(path.string());
    // A missing file is passed over silently, while one that exists but can't be read is logged;
    // both leave the text view as it was.
    if (!QFileInfo::exists(file))
        return;
    auto text = readText(file);
    if (!text) {
        appLog().log("could not read license file at " + QUrl::fromLocalFile(file).toString().toStdString());
        return;
    }
    // The licence follows the palette's text colour, whatever colours the file gives.
    QTextDocument document;
    document.setHtml(*text);
    QTextCursor all(&document);
    all.select(QTextCursor::Document);
    QTextCharFormat colour;
    colour.setForeground(licenseText_->palette().color(QPalette::Text));
    all.mergeCharFormat(colour);
    // The local document dies at the end of this function, so the text view is given a clone with
    // itself as parent.
    licenseText_->setDocument(document.clone(licenseText_));
}

void LicenseViewController::contentViewDidChangeBounds()
{
    // Reaching the end is a comparison of whole scroll steps, so the last step counts exactly.
    // Replacing the text moves the position too; that is no reading.
    const QScrollBar* bar = licenseText_->verticalScrollBar();
    // With a maximum of 340, position 339 is not the end and 340 is. Scrolling back up later does
    // not disable the button again.
    if (loading_ || bar->value() != bar->maximum())
        return;
    QTimer::singleShot(0, this, [this] { agreeButton_->setEnabled(true); });
}

void LicenseViewController::enableAgreeIfNothingScrolls()
{
    // A maximum of 0 leaves the bar no room to move, so no valueChanged would arrive to enable the
    // button.
    if (licenseText_->verticalScrollBar()->maximum() == 0)
        agreeButton_->setEnabled(true);
}

void LicenseViewController::printAction()
{
    // Made on the first print, when window() gives the window the view sits in by then; a
    // presenter set beforehand is kept.
    if (!printPresenter_)
        printPresenter_ = std::make_shared<PrintPreviewPresenter>(window());
    LicensePrintJob job(licenseName, *licenseText_->document());
    // The presenter runs modally, so the job on the stack lives until the print is over.
    printPresenter_->run(job);
}

void LicenseViewController::cancelAction() { endSheet(0); }

void LicenseViewController::agreeAction()
{
    // Recorded before the sheet ends, so code that runs on its end finds the acceptance in place.
    LicenseAgreement::recordAcceptance(now_());
    endSheet(1);
}

void LicenseViewController::endSheet(int response)
{
    auto* sheet = qobject_cast<QDialog*>(window());
    // Only a dialog that is attached to a parent as a sheet is ended; in a window shown any other
    // way this call does nothing.
    if (sheet != nullptr && kit::sheetParent(sheet) != nullptr)
        kit::endSheet(sheet, response);
}

}  // namespace quiven
