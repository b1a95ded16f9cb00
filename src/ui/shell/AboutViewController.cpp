#include "ui/shell/AboutViewController.h"

#include "foundation/L10n.h"
#include "foundation/app/AppVersions.h"
#include "foundation/host/HostInfo.h"
#include "foundation/host/KextBundleVersions.h"
#include "platform/bundle/Bundle.h"
#include "ui/kit/Image.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"

#include <QtGui/QPainter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace quiven::shell {

namespace {

QLabel* line(QWidget* parent, const char* name, const QString& storyboardText, int pointSizeDelta, bool dim)
{
    auto* label = new QLabel(storyboardText, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() + pointSizeDelta);
    label->setFont(font);
    if (dim) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    return label;
}

}  // namespace

AboutViewController::AboutViewController(QWidget* parent)
    : ViewController(parent),
      appVerString(L10n::text("ABOUT_APP_VERSION", "Utility v%@ (%@)", "formatted version string")),
      kextVerString(L10n::text("ABOUT_KEXT_VERSION", "Driver v%@ (%@)", "formatted version string"))
{
    setObjectName("aboutViewController");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(4);

    auto* icon = new QLabel(this);
    icon->setObjectName("appIcon");
    icon->setAlignment(Qt::AlignHCenter);
    if (const auto image = kit::Image::named("device-os11"))
        icon->setPixmap(QPixmap::fromImage(image->render(QSize(96, 96), palette().color(QPalette::WindowText))));
    layout->addWidget(icon);
    layout->addSpacing(8);
    auto* name = line(this, "appName", "quiven Utility", 4, false);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    layout->addWidget(name);
    appVersion = line(this, "appVersion", "Utility", 0, false);
    appBuild = line(this, "appBuild", "", -2, true);
    kextVersion = line(this, "kextVersion", "System Extension", 0, false);
    kextBuild = line(this, "kextBuild", "", -2, true);
    copyright = line(this, "copyright", "", -2, true);
    copyright->setWordWrap(true);
    layout->addWidget(appVersion);
    layout->addWidget(appBuild);
    layout->addSpacing(6);
    layout->addWidget(kextVersion);
    layout->addWidget(kextBuild);
    layout->addSpacing(10);
    layout->addWidget(copyright);
    layout->addStretch(1);
}

void AboutViewController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::aboutController, SceneIdentifier::aboutWindowController, [] {
        auto* window = new QDialog;
        window->setObjectName("aboutWindow");
        window->setWindowTitle(QString::fromStdString(L10n::text("ABOUT_WINDOW_TITLE", "About quiven Utility", "")));
        window->setFixedSize(360, 300);
        return new quiven::WindowController(window, new AboutViewController);
    });
}

void AboutViewController::viewWillAppear()
{
    ViewController::viewWillAppear();
    fill();
}

void AboutViewController::fill()
{
    const auto shortVersion = appShortVersion();
    const auto build = appBuildVersion();
    if (shortVersion && build)
        appVersion->setText(QString::fromStdString(L10n::format(appVerString, {*shortVersion, *build})));
    if (const auto longVersion = appLongVersion())
        appBuild->setText(QString::fromStdString(shownVersion(*longVersion)));
    const nlohmann::json info = platform::bundle::main().info;
    if (const auto text = info.find("NSHumanReadableCopyright"); text != info.end() && text->is_string())
        copyright->setText(QString::fromStdString(text->get<std::string>()));
    const KextBundleVersions kext = kextBundleVersions();
    if (kext.shortVersion && kext.bundleVersion)
        kextVersion->setText(QString::fromStdString(L10n::format(kextVerString, {*kext.shortVersion, *kext.bundleVersion})));
    if (kext.longVersion)
        kextBuild->setText(QString::fromStdString(shownVersion(*kext.longVersion)));
}

}  // namespace quiven::shell
