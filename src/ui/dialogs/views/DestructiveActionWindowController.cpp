#include "ui/dialogs/views/DestructiveActionWindowController.h"

#include "common/shell/AppDelegateBase.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

DestructiveActionWindowController::DestructiveActionWindowController(std::shared_ptr<DriverClient> dataSource,
                                                                     DestructiveActionType type, std::string deviceGUID,
                                                                     std::optional<std::string> containerGUID,
                                                                     QWidget* parentWindow,
                                                                     std::function<void()> completion)
    : id(destructiveActionIdentifier(deviceGUID, containerGUID, type)),
      actionType(std::move(type)),
      fguid(std::move(deviceGUID)),
      nguid(std::move(containerGUID)),
      dataSource_(std::move(dataSource)),
      completion_(completion ? std::move(completion) : std::function<void()>([] {}))
{
    // No close button: only the dialog's own buttons end it.
    auto* window = new SheetWindow(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                Qt::WindowMinimizeButtonHint);
    window->setObjectName("DestructiveActionWindow");
    window->setAccessibleName("DestructiveActionWindow");
    window->resize(460, 200);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 18, 20, 16);
    auto* name = new QLabel(QString::fromStdString(actionType.name()), window);
    name->setObjectName("targetName");
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* cancel = new QPushButton(QObject::tr("Cancel"), window);
    cancel->setObjectName("cancelButton");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    layout->addWidget(name);
    layout->addStretch(1);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, window, [this] { finish(); });
    window_ = window;

    if (parentWindow) {
        // The sheet's end runs the completion; finish() ends it.
        kit::beginSheet(parentWindow, window, [this](int) {
            if (completion_)
                std::exchange(completion_, nullptr)();
        });
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

DestructiveActionWindowController::~DestructiveActionWindowController() { delete window_.data(); }

void DestructiveActionWindowController::finish()
{
    if (finished_)
        return;
    finished_ = true;
    if (completion_)
        std::exchange(completion_, nullptr)();
    if (window_) {
        if (kit::sheetParent(window_))
            kit::endSheet(window_, 0);
        window_->close();
    }
    if (AppDelegateBase* delegate = appDelegate())
        delegate->removeDestructiveActionWindow(this);
}

}  // namespace quiven
