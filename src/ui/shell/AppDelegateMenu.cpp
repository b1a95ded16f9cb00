// The main menu: its layout, the tag rules of the menus the delegate serves, the Sign In / Sign
// Out item and the About window.
#include "ui/shell/AppDelegate.h"

#include "account/UserAccountManager.h"
#include "shell/Container.h"
#include "foundation/L10n.h"
#include "security/menu/MenuEnablingConditionTag.h"
#include "security/menu/MenuItemTags.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "ui/shell/MainViewController.h"
#include "ui/shell/WindowController.h"

#include <QCoroTask>

#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace quiven::shell {

namespace {

// Menu tags are plain integers, so the enum values are converted once here for the comparisons
// below.
constexpr int kOwnMenuDelegate = static_cast<int>(MenuEnablingConditionTag::ownMenuDelegate);
constexpr int kDebugMode = static_cast<int>(MenuEnablingConditionTag::isDebugMode);

// Marks an item whose action the delegate itself answers (validateMenuItem applies to it).
void markDelegateAction(QAction* item) { item->setProperty("delegateAction", true); }

// Marks an item whose action the main view controller answers and validates, by its selector.
void targetMainViewController(QAction* item, const char* selector)
{
    // Dynamic properties carry the marks, so a plain QAction is enough and menuWillOpen() can tell
    // the kinds of items apart without a table.
    item->setProperty("selector", QString::fromLatin1(selector));
    item->setProperty("mainViewControllerAction", true);
}

// An item that was never marked has no such property; the invalid value reads as false.
bool targetsMainViewController(const QAction* item) { return item->property("mainViewControllerAction").toBool(); }

// The text operations of the focused widget, for the Edit menu.
void sendToFocus(const char* slot)
{
    // The slot is found by name at run time, so any focused widget offering it is served without a
    // cast to its class. With no focus, or no such slot, nothing happens.
    if (QWidget* focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot);
}

}  // namespace

// Runs in the constructor, before the main window exists. The order of the menus is part of the
// layout, because the Devices menu is later inserted by index.
void AppDelegate::buildMainMenu()
{
    // Created without a parent, so the delegate's destructor deletes it unless something else has
    // done so; mainMenu_ then reads null.
    auto* bar = new QMenuBar;
    bar->setObjectName("mainMenu");
    mainMenu_ = bar;
    // Turns a member function of the main view controller into a slot. The controller is looked up
    // at each trigger, not captured, so the item works with whichever controller exists then and
    // does nothing when there is none. The controller passes itself as the sender.
    auto onMain = [this](void (MainViewController::*action)(QObject*)) {
        return [this, action] { toMainViewController([action](MainViewController& c) { (c.*action)(&c); }); };
    };

    // 0: the application menu.
    QMenu* app = bar->addMenu(QString::fromStdString(L10n::text("MAIN_MENU_APP", "quiven Utility", "")));
    QAction* about = app->addAction(QString::fromStdString(L10n::text("MAIN_MENU_ABOUT", "About quiven Utility", "")), this, [this] { quivenAboutMenuItemClicked(); });
    about->setObjectName("aboutMenuItem");
    markDelegateAction(about);
    app->addSeparator();
    // Items made with onMain alone carry neither mark, so menuWillOpen() does not validate them.
    app->addAction(QString::fromStdString(L10n::text("MAIN_MENU_CHECK_UPDATES", "Check for Updates…", "")), this, onMain(&MainViewController::checkForUpdatesMenuItem));
    QAction* settings = app->addAction(QString::fromStdString(L10n::text("MAIN_MENU_SETTINGS", "Settings", "")), this, onMain(&MainViewController::prefsMenuItem));
    // The desktop's own key for settings, and where it names none (as here) the usual Ctrl+,:
    // set as the item's key, so that the menu shows it.
    const QList<QKeySequence> preferencesKeys = QKeySequence::keyBindings(QKeySequence::Preferences);
    settings->setShortcut(preferencesKeys.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Comma) : preferencesKeys.front());
    settings->setObjectName("settingsMenuItem");
    app->addSeparator();
    // Goes through requestQuit(), so the Quit item can be refused like any other quit request.
    QAction* quit = app->addAction(QString::fromStdString(L10n::text("MAIN_MENU_QUIT", "Quit quiven Utility", "")), this, [this] { requestQuit(); });
    quit->setObjectName("quitMenuItem");
    quit->setShortcut(QKeySequence::Quit);
    markDelegateAction(quit);

    // 1: File.
    QMenu* file = bar->addMenu(QString::fromStdString(L10n::text("MAIN_MENU_FILE", "File", "")));
    // Its key equivalent works while the menu is closed too, so the action is checked as it is
    // sent, as the item is when the menu opens.
    newContainerMenuItem = file->addAction(QString::fromStdString(L10n::text("MAIN_MENU_NEW_CONTAINER", "New Container…", "")));
    connect(newContainerMenuItem, &QAction::triggered, this, [this, item = newContainerMenuItem] {
        toMainViewController([item](MainViewController& c) {
            if (c.validateMenuItem(item))
                c.newContainerMenuItem(&c);
        });
    });
    newContainerMenuItem->setObjectName("newContainerMenuItem");
    // The mark makes menuWillOpen() ask the controller whether the item is enabled, and
    // menuDidClose() enable it again.
    targetMainViewController(newContainerMenuItem, kNewContainerSelector);
    newContainerMenuItem->setShortcut(QKeySequence::New);
    file->addSeparator();
    // An ordinary close, so the window may refuse it, and closing the last one leads to a quit
    // request through the event filter. With no active window it does nothing.
    QAction* close = file->addAction(QString::fromStdString(L10n::text("MAIN_MENU_CLOSE", "Close Window", "")), this, [] {
        if (QWidget* w = QApplication::activeWindow())
            w->close();
    });
    close->setShortcut(QKeySequence::Close);

    // 2: Edit, for the text fields of the windows.
    QMenu* edit = bar->addMenu(QString::fromStdString(L10n::text("MAIN_MENU_EDIT", "Edit", "")));
    // One row per item: the text's key, its English form, the slot called on the focused widget
    // and the standard shortcut.
    const struct {
        const char* key;
        const char* english;
        const char* slot;
        QKeySequence::StandardKey shortcut;
    } editItems[] = {
        {"MAIN_MENU_UNDO", "Undo", "undo", QKeySequence::Undo},     {"MAIN_MENU_REDO", "Redo", "redo", QKeySequence::Redo},
        {"MAIN_MENU_CUT", "Cut", "cut", QKeySequence::Cut},         {"MAIN_MENU_COPY", "Copy", "copy", QKeySequence::Copy},
        {"MAIN_MENU_PASTE", "Paste", "paste", QKeySequence::Paste}, {"MAIN_MENU_SELECT_ALL", "Select All", "selectAll", QKeySequence::SelectAll},
    };
    for (const auto& item : editItems) {
        // Puts the separator between Undo and Redo and the clipboard group. It depends on Cut
        // being the first row of that group.
        if (std::string_view(item.slot) == "cut")
            edit->addSeparator();
        // Only the pointer is captured. It outlives the local table because it points to a string
        // literal.
        QAction* a = edit->addAction(QString::fromStdString(L10n::text(item.key, item.english, "")), this, [slot = item.slot] { sendToFocus(slot); });
        a->setShortcut(item.shortcut);
    }

    // 3: View.
    QMenu* view = bar->addMenu(QString::fromStdString(L10n::text("MAIN_MENU_VIEW", "View", "")));
    // The shortcut can be chained because addAction() returns the new item.
    view->addAction(QString::fromStdString(L10n::text("MAIN_MENU_USAGE", "Usage", "")), this, onMain(&MainViewController::usageMenuItem))->setShortcut(QKeySequence("Ctrl+1"));
    view->addAction(QString::fromStdString(L10n::text("MAIN_MENU_STATUS", "Status", "")), this, onMain(&MainViewController::statusMenuItem))->setShortcut(QKeySequence("Ctrl+2"));
    view->addAction(QString::fromStdString(L10n::text("MAIN_MENU_LABEL", "Label", "")), this, onMain(&MainViewController::labelMenuItem))->setShortcut(QKeySequence("Ctrl+3"));
    view->addSeparator();
    // Same action as the Settings item of the application menu, but without a key: Qt treats a
    // shortcut shared by two enabled items as ambiguous and triggers neither. The pointer is kept
    // because the launch may change the wording.
    ViewSettingsMenuItem = view->addAction(QString::fromStdString(L10n::text("MAIN_MENU_VIEW_SETTINGS", "Settings", "")), this, onMain(&MainViewController::prefsMenuItem));
    ViewSettingsMenuItem->setObjectName("ViewSettingsMenuItem");

    // 4: Account. The Devices menu goes in after it, at index 5.
    QMenu* account = bar->addMenu(QString::fromStdString(L10n::text("MAIN_MENU_ACCOUNT", "Account", "")));
    account->addAction(QString::fromStdString(L10n::text("MAIN_MENU_MANAGE_ACCOUNT", "Manage Account…", "")), this, onMain(&MainViewController::manageAccountMenuItemClicked));
    // Starts out as Sign In, with tag 1, until updateSignOutInMenuItem() has asked for the
    // account. One action serves both texts.
    signOutInMenuItemOutlet = account->addAction(QString::fromStdString(L10n::text("SIGN_IN_MENU_ITEM", "Sign In", "sign in user")), this,
                                                 onMain(&MainViewController::signOutMenuItem));
    signOutInMenuItemOutlet->setObjectName("signOutInMenuItem");
    setMenuItemTag(signOutInMenuItemOutlet, 1);

    // 5: Window.
    QMenu* window = bar->addMenu(QString::fromStdString(L10n::text("MAIN_MENU_WINDOW", "Window", "")));
    window->addAction(QString::fromStdString(L10n::text("MAIN_MENU_MINIMIZE", "Minimize", "")), this, [] {
        if (QWidget* w = QApplication::activeWindow())
            w->showMinimized();
    })->setShortcut(QKeySequence("Ctrl+M"));
    // Also brings up a main window when none has been made yet, as showMainWindow() creates it on
    // demand.
    window->addAction(QString::fromStdString(L10n::text("MAIN_MENU_MAIN_WINDOW", "quiven Utility", "")), this, [this] { showMainWindow(); });

    // 6: Help.
    QMenu* help = bar->addMenu(QString::fromStdString(L10n::text("MAIN_MENU_HELP", "Help", "")));
    help->addAction(QString::fromStdString(L10n::text("MAIN_MENU_SUPPORT", "quiven Support", "")), this, onMain(&MainViewController::quivenSupportMenuItemClicked))
        ->setObjectName("supportMenuItem");
    help->addAction(QString::fromStdString(L10n::text("MAIN_MENU_STORE", "quiven Store", "")), this, onMain(&MainViewController::quivenStoreMenuItemClicked))
        ->setObjectName("storeMenuItem");
    help->addAction(QString::fromStdString(L10n::text("MAIN_MENU_CONTACT", "Contact quiven", "")), this, onMain(&MainViewController::quivenContactMenuItemClicked))
        ->setObjectName("contactMenuItem");
    help->addSeparator();
    help->addAction(QString::fromStdString(L10n::text("MAIN_MENU_START_DFU", "Start Firmware Recovery…", "")), this,
                    onMain(&MainViewController::startDFUMenuItemClicked))
        ->setObjectName("startDFUMenuItem");
    help->addAction(QString::fromStdString(L10n::text("MAIN_MENU_CHECK_KEXT", "Check quiven Driver…", "")), this, onMain(&MainViewController::checkKextInstall))
        ->setObjectName("checkKextMenuItem");

    // Published only once complete, so whoever asks the kit for the main menu finds all its menus
    // in place. The destructor withdraws it before deleting the bar.
    kit::setMainMenu(bar);
}

// Expects the top-level items of a menu bar and takes over the submenu of each. Items without a
// submenu are passed over, as are those tagged as having a menu delegate of their own.
void AppDelegate::configureMenuItems(const QList<QAction*>& items)
{
    for (QAction* item : items) {
        if (menuItemTag(item) == kOwnMenuDelegate)
            continue;
        QMenu* submenu = item->menu();
        if (!submenu)
            continue;
        // The property remembers that the signals are connected, so calling this again for the
        // same items does not run the handlers twice per opening. The item update below is still
        // repeated each time.
        if (!submenu->property("appDelegateServes").toBool()) {
            submenu->setProperty("appDelegateServes", true);
            connect(submenu, &QMenu::aboutToShow, this, [this, submenu] { menuWillOpen(submenu); });
            connect(submenu, &QMenu::aboutToHide, this, [this, submenu] { menuDidClose(submenu); });
        }
        updateMenuItems(submenu->actions());
    }
}

void AppDelegate::menuWillOpen(QMenu* menu)
{
    const QList<QAction*> items = menu->actions();
    // Paired with the opposite call in menuDidClose(), so the two handlers must stay matched.
    toggleVisibility(false, items);
    updateMenuItems(items);
    MainViewController* controller = mainViewController();
    // Comes after updateMenuItems(), so for marked items the enabled state set here is the one
    // that stands. The delegate answers for its own items; those of the main view controller are
    // disabled while there is no controller. Unmarked items keep the state they had.
    for (QAction* item : items) {
        if (item->property("delegateAction").toBool())
            item->setEnabled(validateMenuItem(item));
        else if (targetsMainViewController(item))
            item->setEnabled(controller && controller->validateMenuItem(item));
    }
}

// Qt does not fire the shortcut of a disabled action. If New Container was disabled while the menu
// was open and stayed so, its key would be dead until the next opening, even after the rule
// allowed it again.
void AppDelegate::menuDidClose(QMenu* menu)
{
    const QList<QAction*> items = menu->actions();
    toggleVisibility(true, items);
    // Closed, the main view controller's items keep their key equivalents working: their
    // actions check the rule as they are sent.
    for (QAction* item : items)
        if (targetsMainViewController(item))
            item->setEnabled(true);
}

// Only the debug tag disables an item, and its sign is ignored: a tag of n and one of -n are
// judged alike. An untagged item (0) is accepted before the comparison.
bool AppDelegate::validateMenuItem(const QAction* item)
{
    const int tag = menuItemTag(item);
    return tag == 0 || std::abs(tag) != kDebugMode;
}

// Returns at once; the text changes when the account answer arrives. Until then the item keeps its
// old text and tag.
void AppDelegate::updateSignOutInMenuItem()
{
    auto manager = container->resolve<UserAccountManager>();
    QPointer<QAction> item = signOutInMenuItemOutlet;
    // Manager and item are passed as parameters because the coroutine's frame keeps copies of
    // those, whereas captures would die with the temporary lambda. The shared pointer keeps the
    // manager alive during the wait.
    [](std::shared_ptr<UserAccountManager> manager, QPointer<QAction> item) -> QCoro::Task<void> {
        const auto account = co_await manager->authorizedAccount();
        // The menu may have been deleted during the wait, and the item with it.
        if (!item)
            co_return;
        // Text and tag change together: no account gives Sign In with tag 1, an account gives Sign
        // Out with tag 0.
        if (!account) {
            item->setText(QString::fromStdString(L10n::text("SIGN_IN_MENU_ITEM", "Sign In", "sign in user")));
            setMenuItemTag(item, 1);
        } else {
            // The address replaces the placeholder, so the item shows which account would be
            // signed out.
            item->setText(QString::fromStdString(
                L10n::text("SIGN_OUT_MENU_ITEM", "Sign Out (%@)", "sign out user", {account->email()})));
            setMenuItemTag(item, 0);
        }
    }(std::move(manager), item);
}

void AppDelegate::quivenAboutMenuItemClicked() { showAboutWindow(); }

// Keeps a single window: the first call builds it from the scene registered in the constructor,
// later calls show the same one again. Should the window be destroyed, the QPointer reads null and
// the next call builds a new one.
void AppDelegate::showAboutWindow()
{
    if (!aboutWindow) {
        quiven::WindowController* controller =
            StoryboardManager::instantiateWindowController(StoryboardName::aboutController, SceneIdentifier::aboutWindowController);
        // A controller without a window is of no use and has no owner yet, so it is deleted here.
        // aboutWindow stays null, and the next click tries again.
        if (!controller || !controller->window()) {
            delete controller;
            return;
        }
        // The window keeps its controller; both stay for the rest of the run.
        controller->setParent(controller->window());
        aboutWindow = controller->window();
    }
    // show() brings back a window that was closed and only hidden; raise() and activateWindow()
    // matter when it is already open behind another.
    aboutWindow->show();
    aboutWindow->raise();
    aboutWindow->activateWindow();
}

}  // namespace quiven::shell
