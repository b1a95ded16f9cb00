#include "ui/update/PreferencesController.h"

#include "foundation/preferences/Preferences.h"
#include "ui/kit/StoryboardManager.h"
#include "update/Update.h"

#include "platform/dispatch/Dispatch.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

PreferencesController::PreferencesController(QWidget* parent) : ViewController(parent) {}

void PreferencesController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::settingsController, SceneIdentifier::settingsController,
                                     [] { return new PreferencesController; });
}

void PreferencesController::viewDidLoad()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    auto* title = new QLabel(tr("Software Update"), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto* row = new QHBoxLayout;
    status_ = new QLabel(tr("Check for new versions of the application and the device firmware."), this);
    status_->setForegroundRole(QPalette::PlaceholderText);
    checkNow_ = new QPushButton(tr("Check Now"), this);
    connect(checkNow_, &QPushButton::clicked, this, [this] { generalCheckNowClicked(checkNow_); });
    row->addWidget(status_, 1);
    row->addWidget(checkNow_);
    layout->addLayout(row);
    lastCheck_ = new QLabel(this);
    lastCheck_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(lastCheck_);
    layout->addStretch(1);
    showLastCheck();
}

void PreferencesController::viewWillAppear() { showLastCheck(); }

void PreferencesController::showLastCheck()
{
    if (!lastCheck_)
        return;
    const auto last = Preferences::quivenLastUpdateCheck().wrappedValue();
    if (!last) {
        lastCheck_->setText(tr("Last checked: never"));
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(last->time_since_epoch()).count();
    lastCheck_->setText(tr("Last checked: %1").arg(QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat)));
}

void PreferencesController::generalCheckNowClicked(QObject*)
{
    if (checking_)
        return;
    loadViewIfNeeded();
    checking_ = true;
    ++checksStarted_;
    status_->setText(tr("Checking for updates…"));
    checkNow_->setEnabled(false);
    QPointer<PreferencesController> self(this);
    Update().checkForUpdates(dataSource_.lock(), false, [self] {
        platform::dispatch::Queue::main().async([self] {
            if (!self)
                return;
            self->checking_ = false;
            self->status_->setText(tr("No updates available."));
            self->checkNow_->setEnabled(true);
            self->showLastCheck();
        });
    });
}

QString PreferencesController::statusText() const { return status_ ? status_->text() : QString(); }
QString PreferencesController::lastCheckText() const { return lastCheck_ ? lastCheck_->text() : QString(); }

}  // namespace quiven
