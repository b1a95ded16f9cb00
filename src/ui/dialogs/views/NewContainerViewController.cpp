/*
 * Runs the sheet that creates a container on a storage device: it builds the form, fills it for
 * one device, checks the entries and starts the creation. The services must be injected and a
 * current device set before setUpForm, which otherwise leaves the form unfilled. The device and
 * the chosen layout decide the free space used to convert sizes, and the device's protection
 * decides the password choices. Clicking the create button locks the form and starts a simulated
 * progress bar; a failed attempt unlocks it through endProvisioning, while a successful one closes
 * the sheet.
 */
#include "ui/dialogs/views/NewContainerViewController.h"

#include "deviceaccount/provisioning/ProvisioningService.h"
#include "shell/Container.h"
#include "shell/PasswordCheck.h"
#include "deviceapi/DriverError.h"
#include "deviceapi/StoragePasswordState.h"
#include "driverclient/DriverClient.h"
#include "driverclient/creation/ContainerCreation.h"
#include "foundation/DeviceType.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "alert/UserAlert.h"
#include "foundation/driverchecks/ContainerFormat.h"
#include "foundation/host/AppLog.h"
#include "foundation/logger/Logger.h"
#include "foundation/preferences/Preferences.h"
#include "logpages/LogSpace.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/workspace/Workspace.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "security/RejectedPassword.h"
#include "security/links/HelpLinkConstants.h"
#include "ui/dialogs/views/DialogWidgets.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/Image.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/NoAutofillSecureTextField.h"
#include "ui/kit/NumbersOnlyFormatter.h"
#include "ui/kit/PopUpButton.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/core/ByteCountText.h"
#include "ui/kit/core/DeviceIconName.h"

#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSizePolicy>
#include <QtWidgets/QVBoxLayout>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace quiven {

using dialogs::viewButton;
using dialogs::viewLabel;
using newcontainer::ProtectionTag;
using newcontainer::SizeUnit;
using platform::dispatch::Queue;

namespace {

// The bar counts in thousandths: a progress fraction of 0.25 is shown as the value 250.
constexpr int kProgressMaximum = 1000;
constexpr double kTickInterval = 1.0 / 60.0;
constexpr int kFieldWidth = 300;

// The tag travels in the action's data and is read back by tagOf. The action belongs to the given
// parent, which deletes it.
QAction* item(const QString& title, int tag, QObject* parent)
{
    auto* action = new QAction(title, parent);
    action->setData(tag);
    return action;
}

// No selection reads as -1, while an action that was never given data would read as 0.
int tagOf(const QAction* item) { return item ? item->data().toInt() : -1; }

void alertWithOK(const std::string& message)
{
    UserAlert::Parameters p;
    p.message = message;
    p.firstButton.title = L10n::text("ALERT_CONFIRM_OK", "OK", "OK");
    UserAlert::show(std::move(p));
}

}  // namespace

// The explanatory texts and the two field labels are looked up once here; updatePasswordControls
// picks among them whenever the selection or the device changes.
NewContainerViewController::NewContainerViewController(QWidget* parent)
    : ViewController(parent),
      noPasswordText(L10n::text("NEW_CONTAINER_NO_PWD",
                               "All containers are encrypted, but those without passwords can be mounted by any computer.", "")),
      inheritPasswordText(L10n::text("NEW_CONTAINER_INHERIT_PWD", "The device password grants container access.", "")),
      customPasswordText(
          L10n::text("NEW_CONTAINER_CUSTOM_PWD", "Custom passwords are independent from the device password.", "")),
      passkeyText(L10n::text("NEW_CONTAINER_PASSKEY_PWD", "A project passkey grants container access.", "")),
      customPassword(L10n::text("NEW_CONTAINER_CUSTOM_LABEL", "Custom Password", "")),
      devicePassword(L10n::text("NEW_CONTAINER_DEVICE_LABEL", "Device Password", "")),
      customRAIDLevel(Preferences::shared().quivenLaunchCustomRAIDLevel)
{
    setObjectName("newContainerViewController");
}

NewContainerViewController::~NewContainerViewController() = default;

// Registers a factory, so each opening gets a new window and a new form. The controller is built
// around both before the view loads, because viewDidLoad looks for the dialog it sits in.
void NewContainerViewController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::newContainer, SceneIdentifier::newContainerWindow, []() -> QObject* {
        auto* window = new SheetWindow;
        window->setObjectName("newContainerWindow");
        auto* content = new NewContainerViewController;
        auto* controller = new WindowController(window, content);
        // The outlets exist before the opener hands anything over.
        content->loadViewIfNeeded();
        return controller;
    });
}

// A null container also clears the driver client, and without a client setUpForm and
// provisionButtonClicked return without doing anything.
void NewContainerViewController::inject(const std::shared_ptr<Container>& container)
{
    container_ = container;
    dataSource_ = container ? container->resolve<DriverClient>() : nullptr;
}

// Builds the widgets and connects them, but puts in nothing that depends on a device; setUpForm
// does that once the services and the device are known.
void NewContainerViewController::viewDidLoad()
{
    QVBoxLayout* root = dialogs::makeSheetLayout(this);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    instructionsImage = new kit::ImageView(this);
    instructionsImage->setObjectName("instructionsImage");
    instructionsImage->setFixedSize(56, 56);
    instructionsLabel = viewLabel({}, 13, true, Qt::AlignLeft | Qt::AlignVCenter, this);
    instructionsLabel->setObjectName("instructionsLabel");
    instructionsLabel->setFixedWidth(360);
    header->addWidget(instructionsImage, 0, Qt::AlignTop);
    header->addWidget(instructionsLabel, 1);
    root->addLayout(header);
    root->addSpacing(16);

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(8);
    auto rowLabel = [this](const QString& text) {
        return viewLabel(text, 13, false, Qt::AlignRight | Qt::AlignVCenter, this);
    };
    // Returns the widget with its own type, so creation, naming and assignment to the outlet fit
    // in one expression.
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(name);
        return widget;
    };

    // Both the plain name and the pop-up are placed in this row; setUpForm hides one of them,
    // depending on whether a single device is connected.
    auto* device = new QHBoxLayout;
    deviceNameStatic = named(viewLabel({}, 13, false, Qt::AlignLeft | Qt::AlignVCenter, this), "deviceNameStatic");
    deviceNamePopUp = named(new kit::PopUpButton(this), "deviceNamePopUp");
    device->addWidget(deviceNameStatic);
    device->addWidget(deviceNamePopUp);
    device->addStretch(1);
    form->addWidget(rowLabel(QString::fromStdString(L10n::text("NEW_CONTAINER_DEVICE_ROW", "Device", ""))), 0, 0);
    form->addLayout(device, 0, 1);

    nameField = named(new QLineEdit(this), "nameField");
    nameField->setPlaceholderText("untitled");
    nameField->setFixedWidth(kFieldWidth);
    form->addWidget(rowLabel(QString::fromStdString(L10n::text("NEW_CONTAINER_NAME_ROW", "Name", ""))), 1, 0);
    form->addWidget(nameField, 1, 1);

    auto* size = new QHBoxLayout;
    size->setSpacing(8);
    sizeField = named(new QLineEdit(this), "sizeField");
    sizeField->setFixedWidth(90);
    sizeField->setAlignment(Qt::AlignRight);
    // The field takes only numbers as they are typed.
    auto* entry = new NumbersOnlyFormatter(sizeField);
    entry->setMaximumFractionDigits(3);
    entry->setMinimum(0);
    // Typed text uses the decimal separator of the current locale, the same one that
    // updateSizeField writes, so a value the form has filled in can be edited and read again.
    entry->setDecimalSeparator(QLocale().decimalPoint().front());
    sizeField->setValidator(entry);
    sizeUnitPopUp = named(new kit::PopUpButton(this), "sizeUnitPopUp");
    // The three unit actions are kept as members because unitOf recognises a unit by its action
    // and not by its tag.
    sizeUnitPercent = item("%", 0, sizeUnitPopUp);
    sizeUnitTB = item("TB", 1, sizeUnitPopUp);
    sizeUnitGB = item("GB", 2, sizeUnitPopUp);
    for (QAction* unit : {sizeUnitPercent, sizeUnitTB, sizeUnitGB})
        sizeUnitPopUp->addItem(unit, unit->text());
    sizeFreeField = named(viewLabel({}, 12, false, Qt::AlignLeft | Qt::AlignVCenter, this), "sizeFreeField");
    size->addWidget(sizeField);
    size->addWidget(sizeUnitPopUp);
    size->addWidget(sizeFreeField, 1);
    form->addWidget(rowLabel(QString::fromStdString(L10n::text("NEW_CONTAINER_SIZE_ROW", "Size", ""))), 2, 0);
    form->addLayout(size, 2, 1);

    raidPopUp = named(new kit::PopUpButton(this), "raidPopUp");
    // selectedLayoutFactor tells these entries apart by their actions; the tags 0 and 2 are not
    // layout factors.
    raidPopUpItemRAID6 = item("RAID-6", 0, this);
    raidPopUpItemRAID0 = item("RAID-0", 2, this);
    raidPopUp->addItem(raidPopUpItemRAID6, raidPopUpItemRAID6->text());
    raidPopUp->addItem(raidPopUpItemRAID0, raidPopUpItemRAID0->text());
    // A layout is selected from the start, because setUpForm reads the free space by layout factor
    // before it configures this pop-up.
    raidPopUp->selectItem(raidPopUpItemRAID6);
    form->addWidget(rowLabel(QString::fromStdString(L10n::text("NEW_CONTAINER_PROTECTION_ROW", "Protection", ""))), 3, 0);
    form->addWidget(raidPopUp, 3, 1, Qt::AlignLeft);

    typePopUp = named(new kit::PopUpButton(this), "typePopUp");
    form->addWidget(rowLabel(QString::fromStdString(L10n::text("NEW_CONTAINER_FORMAT_ROW", "Format", ""))), 4, 0);
    form->addWidget(typePopUp, 4, 1, Qt::AlignLeft);

    passwordLabel = named(rowLabel(QString::fromStdString(L10n::text("NEW_CONTAINER_PASSWORD", "Password", ""))), "passwordLabel");
    passwordPopUp = named(new kit::PopUpButton(this), "passwordPopUp");
    // The order of these entries matters: configurePasswordPopUp retitles and retags the first two
    // by position and leaves the third as the choice without a password.
    passwordPopUp->addItem(item("Inherit", 0, passwordPopUp), "Inherit");
    passwordPopUp->addItem(item("Custom", 1, passwordPopUp), "Custom");
    const QString none = QString::fromStdString(L10n::text("NEW_CONTAINER_NONE", "None", ""));
    passwordPopUp->addItem(item(none, 2, passwordPopUp), none);
    form->addWidget(passwordLabel, 5, 0);
    form->addWidget(passwordPopUp, 5, 1, Qt::AlignLeft);

    // The label starts empty, since the same field takes either a custom password or the device
    // password; updatePasswordControls names it.
    customPasswordLabel = named(rowLabel({}), "customPasswordLabel");
    customPasswordField = named(new NoAutofillSecureTextField(this), "customPasswordField");
    customPasswordField->setFixedWidth(kFieldWidth);
    form->addWidget(customPasswordLabel, 6, 0);
    form->addWidget(customPasswordField, 6, 1);
    confirmPasswordLabel = named(rowLabel(QString::fromStdString(L10n::text("NEW_CONTAINER_CONFIRM_LABEL", "Confirm Password", ""))), "confirmPasswordLabel");
    confirmPasswordField = named(new NoAutofillSecureTextField(this), "confirmPasswordField");
    confirmPasswordField->setFixedWidth(kFieldWidth);
    form->addWidget(confirmPasswordLabel, 7, 0);
    form->addWidget(confirmPasswordField, 7, 1);

    passwordExplainer = named(viewLabel({}, 11, false, Qt::AlignLeft | Qt::AlignTop, this), "passwordExplainer");
    passwordExplainer->setFixedWidth(kFieldWidth);
    form->addWidget(passwordExplainer, 8, 1);
    root->addLayout(form);
    root->addSpacing(16);

    fakeProgressIndicator = named(new QProgressBar(this), "fakeProgressIndicator");
    fakeProgressIndicator->setRange(0, kProgressMaximum);
    fakeProgressIndicator->setTextVisible(false);
    fakeProgressIndicator->setFixedHeight(8);
    // The bar keeps its place while hidden, so that the sheet does not jump when it starts.
    QSizePolicy keep = fakeProgressIndicator->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    fakeProgressIndicator->setSizePolicy(keep);
    fakeProgressIndicator->hide();
    root->addWidget(fakeProgressIndicator);
    root->addSpacing(12);

    cancelButton = viewButton(QString::fromStdString(L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel")), "cancelButton", this);
    provisionButton = viewButton(QString::fromStdString(L10n::text("NEW_CONTAINER_CREATE_BUTTON", "Create", "")), "provisionButton", this);
    root->addLayout(dialogs::makeButtonRow(new QWidget(this), cancelButton, provisionButton));

    // textEdited fires for typing but not for setText, so sizeNumber_ follows the user here while
    // code that fills the field sets the number itself. Text that gives no number counts as 0. The
    // cast relies on the validator installed above.
    connect(sizeField, &QLineEdit::textEdited, this, [this](const QString& text) {
        const auto* formatter = static_cast<const NumbersOnlyFormatter*>(sizeField->validator());
        sizeNumber_ = formatter->numberFromString(text).value_or(0);
    });
    deviceNamePopUp->setAction([this] { deviceNamePopUpChanged(); });
    sizeUnitPopUp->setAction([this] { sizeUnitPopUpChanged(); });
    raidPopUp->setAction([this] { raidPopUpChanged(); });
    passwordPopUp->setAction([this] { passwordPopUpChanged(); });
    connect(provisionButton, &QPushButton::clicked, this, [this] { provisionButtonClicked(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });
    // The cast gives null unless the view already sits in a QDialog at this point, so the view has
    // to be placed in its window before it loads.
    dialogs::holdWhileBusy(qobject_cast<QDialog*>(window()), cancelButton);
}

// Callers must have checked dataSource_ first, as it is used here without a test.
std::string NewContainerViewController::displayName(const std::string& fguid) const
{
    return deviceName(dataSource_->getHWConfForDevice(fguid), dataSource_->getFWInfoForDevice(fguid), fguid);
}

// Fills the form for the current device. Devices and formats are appended to their pop-ups without
// clearing them, so this is meant to run once for each form.
void NewContainerViewController::setUpForm()
{
    loadViewIfNeeded();
    if (!dataSource_ || !currentGUID)
        return;
    const auto& types = formatTypes();
    const auto devices = dataSource_->connectedDevices();
    // With a single device there is nothing to choose and its name is plain text. With any other
    // count the pop-up is shown, and the entry of the current device is selected.
    if (devices.size() == 1) {
        deviceNamePopUp->hide();
        deviceNameStatic->show();
        deviceNameStatic->setText(QString::fromStdString(displayName(*currentGUID)));
    } else {
        deviceNameStatic->hide();
        deviceNamePopUp->show();
        for (const std::string& fguid : dataSource_->connectedDevices()) {
            const QString title = QString::fromStdString(displayName(fguid));
            auto* entry = new ActionMenuItem(title, {}, deviceNamePopUp);
            entry->setFguid(fguid);
            deviceNamePopUp->addItem(entry, title);
            if (fguid == *currentGUID)
                deviceNamePopUp->selectItem(entry);
        }
    }
    // The tag of a format is its index in formatTypes(), which the click handler later passes on
    // as typeTag.
    for (size_t i = 0; i < types.size(); ++i) {
        const QString title = QString::fromStdString(types[i].name);
        typePopUp->addItem(item(title, int(i), typePopUp), title);
    }
    if (!typePopUp->selectedItem() && !typePopUp->itemArray().isEmpty())
        typePopUp->selectItem(typePopUp->itemArray().front());
    // The order counts: the size field converts with the free space read here, and the password
    // controls depend on the entry that configurePasswordPopUp selects.
    updateFreeSpace();
    updateInstructions();
    configureRAIDPopUp();
    configurePasswordPopUp();
    updatePasswordControls();
    updateSizeField(true);
}

// Gives the layout factor of the selected protection, with 255 standing for no usable selection.
// updateFreeSpace uses the result as an index, so 255 finds no entry in a table of 255 entries or
// fewer.
uint8_t NewContainerViewController::selectedLayoutFactor() const
{
    const QAction* selected = raidPopUp ? raidPopUp->selectedItem() : nullptr;
    if (!selected)
        return 255;
    if (selected == raidPopUpItemRAID6)
        return rawValue(ContainerFormat::raid6);
    if (selected == raidPopUpItemRAID0)
        return rawValue(ContainerFormat::raid0);
    if (raidPopUpItemCustom && selected == raidPopUpItemCustom)
        return formatRAIDCustom.value_or(255);
    return 255;
}

// Maps an action to its unit by identity. No selection, or an action that is none of the three,
// becomes SizeUnit::other.
SizeUnit NewContainerViewController::unitOf(const QAction* unit) const
{
    if (unit && unit == sizeUnitPercent)
        return SizeUnit::percent;
    if (unit && unit == sizeUnitTB)
        return SizeUnit::tb;
    if (unit && unit == sizeUnitGB)
        return SizeUnit::gb;
    return SizeUnit::other;
}

// Passes the current free space along, so the result for the same number can change when another
// device or layout is chosen.
std::optional<uint64_t> NewContainerViewController::sizeInBytes(double value, const QAction* unit) const
{
    return newcontainer::sizeInBytes(value, unitOf(unit), currentFree);
}

double NewContainerViewController::sizeValue(uint64_t bytes, const QAction* unit) const
{
    return newcontainer::sizeValue(bytes, unitOf(unit), currentFree);
}

// Sets the number and its text together. setText does not emit textEdited, so the handler in
// viewDidLoad does not overwrite the number.
void NewContainerViewController::setSizeNumber(double value)
{
    sizeNumber_ = value;
    sizeField->setText(QString::number(value));
}

// Converts the shown size to the selected unit. The number is first turned into bytes by the unit
// it was entered in, previousSizeUnit, and then into a value of the new unit. With reset the form
// goes back to 100 percent first, as it does for another device.
void NewContainerViewController::updateSizeField(bool reset)
{
    // toLatin1 gives 0 for a character outside Latin-1, and a point is used then. A comma is kept
    // as it is, while the Arabic decimal separator U+066B falls back to the point.
    const char separator = QLocale().decimalPoint().front().toLatin1();
    auto render = [separator](double value, int digits) {
        return QString::fromStdString(newcontainer::sizeText(value, digits, separator ? separator : '.'));
    };
    if (reset) {
        sizeField->setEnabled(true);
        sizeField->setReadOnly(false);
        sizeNumber_ = 100;
        sizeField->setText(render(100, 0));
        sizeUnitPopUp->selectItem(sizeUnitPercent);
        previousSizeUnit = sizeUnitPercent;
    }
    // A known free space of 0 shuts the field at 0. An unset currentFree means the space is
    // unknown, which leaves the field open. The reset above has to come first, as it enables the
    // field again after a full device.
    if (currentFree && *currentFree == 0) {
        sizeField->setEnabled(false);
        sizeField->setReadOnly(true);
        sizeNumber_ = 0;
        sizeField->setText(render(0, 0));
        return;
    }
    QAction* selected = sizeUnitPopUp->selectedItem();
    if (!previousSizeUnit || !selected)
        return;
    // A value without a byte count converts as nothing.
    const uint64_t bytes = sizeInBytes(sizeNumber_, previousSizeUnit).value_or(0);
    // The old unit is overwritten only after the byte count has been taken with it. In a switch
    // from percent to GB, the number has to be read as percent once more before GB becomes the
    // unit for the next conversion.
    previousSizeUnit = selected;
    const SizeUnit unit = unitOf(selected);
    const int digits = newcontainer::fractionDigits(unit);
    const double value = unit == SizeUnit::other ? 1 : sizeValue(bytes, selected);
    // The number kept is derived with the same digits as the text, so a later conversion or a
    // click on the create button starts from what the field shows.
    sizeNumber_ = newcontainer::shownValue(value, digits);
    sizeField->setText(render(value, digits));
}

void NewContainerViewController::updateInstructions()
{
    if (!dataSource_ || !currentGUID)
        return;
    instructionsLabel->setText(QString::fromStdString(
        L10n::format(L10n::text("NEW_CONTAINER_INSTRUCTIONS",
                               "Allocate available space on “%@” to a container using the options below.",
                               "Instructions to create a new container"),
                     {displayName(*currentGUID)})));
    // The chosen device's own picture, as its information sheet shows it; a model the
    // application does not know keeps the generic device picture.
    const DeviceType type = dataSource_->getDeviceTypeForDevice(*currentGUID).value_or(DeviceType::unknown);
    instructionsImage->setImage(kit::Image::named(QString::fromUtf8(type == DeviceType::dorvex   ? "dorvex_icon"
                                                                    : type == DeviceType::tessuk ? "tessuk"
                                                                                                 : deviceIconName)));
}

// Looks up the free bytes in the device's lfmax table, indexed by the selected layout factor. Run
// it before updateSizeField, which converts with currentFree.
void NewContainerViewController::updateFreeSpace()
{
    const uint8_t factor = selectedLayoutFactor();
    const auto space = dataSource_ && currentGUID ? dataSource_->getSpaceInfoForDevice(*currentGUID) : std::nullopt;
    // Cleared before the lookup, so that a device without space information does not keep the
    // figure of the one before it.
    currentFree.reset();
    // The factor must lie inside the table: with 10 entries, factors 0 to 9 give a figure, while
    // 10 or 255 hides the label and leaves currentFree unset.
    if (space && space->lfmax && factor < space->lfmax->size()) {
        const int64_t free = int64_t((*space->lfmax)[factor]);
        sizeFreeField->setText(QString::fromStdString(L10n::format(
            L10n::text("NEW_CONTAINER_FREE_SPACE", "of %@ free", "Free space remaining on device"), {byteCountText(free)})));
        sizeFreeField->show();
        currentFree = free;
        return;
    }
    sizeFreeField->hide();
}

// Sets which layouts are offered. A negative custom level gives the standard pair, without RAID-0
// on a tessuk device. A level from 0 to 255 shows both whatever the model and adds an entry of its
// own: level 5 appears as Custom RAID LF 5.
void NewContainerViewController::configureRAIDPopUp()
{
    const DeviceType model = dataSource_ && currentGUID
                                 ? dataSource_->getDeviceTypeForDevice(*currentGUID).value_or(DeviceType::unknown)
                                 : DeviceType::unknown;
    int64_t level = customRAIDLevel;
    if (level > 255) {
        // No layout factor has that number: the option is refused and the sheet goes on without it.
        Logger::shared().logError("configureRAIDPopUp: customRAIDLevel " + std::to_string(level) +
                                      " is above 255 and is not offered",
                                  LogCategory::general);
        // From here on a refused level counts as no custom level, so 300 gives the same menu as
        // -1.
        level = -1;
    }
    if (level < 0) {
        raidPopUpItemRAID6->setVisible(true);
        raidPopUpItemRAID0->setVisible(model != DeviceType::tessuk);
        return;
    }
    raidPopUpItemRAID6->setVisible(true);
    raidPopUpItemRAID0->setVisible(true);
    // selectedLayoutFactor reads the custom factor from this member and not from the entry's tag.
    // The range check above makes the narrowing to 8 bits lossless.
    formatRAIDCustom = uint8_t(level);
    const QString title = QString::asprintf("Custom RAID LF %d", int(level));
    // The custom entry is added once and afterwards only retitled, so changing the device does not
    // add a second one.
    if (!raidPopUpItemCustom) {
        raidPopUpItemCustom = item(title, int(level), this);
        raidPopUp->addItem(raidPopUpItemCustom, title);
    } else {
        raidPopUpItemCustom->setText(kit::PopUpButton::menuText(title));
    }
}

// Fits the password choices to the device's protection by rewriting the first two entries. If none
// of the three checks applies, the pop-up stays as it was.
void NewContainerViewController::configurePasswordPopUp()
{
    if (!dataSource_ || !currentGUID)
        return;
    const QList<QAction*> items = passwordPopUp->itemArray();
    QAction* first = items.size() > 0 ? items[0] : nullptr;
    QAction* second = items.size() > 1 ? items[1] : nullptr;
    // Making the entry visible again matters after a change of device, because an unprotected
    // device hides the first two.
    auto set = [](QAction* a, const std::string& title, int tag) {
        a->setText(kit::PopUpButton::menuText(QString::fromStdString(title)));
        a->setData(tag);
        a->setVisible(true);
    };
    // Selects by tag, so it has to run after the entries have received their new tags. A tag that
    // no entry carries leaves the selection alone.
    auto selectTag = [this](int tag) {
        for (QAction* a : passwordPopUp->itemArray())
            if (tagOf(a) == tag) {
                passwordPopUp->selectItem(a);
                return;
            }
    };
    const std::string& fguid = *currentGUID;
    // An unprotected device offers no password to inherit and no custom one, which leaves the
    // entry without a password as the choice.
    if (dataSource_->isDeviceUnprotected(fguid) && first && second) {
        first->setVisible(false);
        second->setVisible(false);
        selectTag(int(ProtectionTag::none));
        return;
    }
    if (dataSource_->isDevicePasswordProtected(fguid) && first && second) {
        set(first, L10n::text("NEW_CONTAINER_INHERIT", "Inherit", ""), int(ProtectionTag::inherit));
        set(second, L10n::text("NEW_CONTAINER_CUSTOM", "Custom", ""), int(ProtectionTag::custom));
        selectTag(int(ProtectionTag::inherit));
        passwordLabel->setText(QString::fromStdString(L10n::text("NEW_CONTAINER_PASSWORD", "Password", "")));
        return;
    }
    // A passkey device reuses the same two entries: the first becomes the passkey and the second,
    // still tagged custom, is simply called Password. The row's label changes to Security to cover
    // both.
    if (dataSource_->isDevicePasskeyProtected(fguid) && first && second) {
        set(first, L10n::text("NEW_CONTAINER_PASSKEY", "Passkey", ""), int(ProtectionTag::passkey));
        set(second, L10n::text("NEW_CONTAINER_PASSWORD", "Password", ""), int(ProtectionTag::custom));
        selectTag(int(ProtectionTag::passkey));
        passwordLabel->setText(QString::fromStdString(L10n::text("NEW_CONTAINER_SECURITY", "Security", "")));
    }
}

// Shows the password fields and the explanation that belong to the selected protection. It depends
// on both the selection and the keyring, so it runs after a change of either, and again when the
// form is unlocked.
void NewContainerViewController::updatePasswordControls()
{
    const int tag = tagOf(passwordPopUp->selectedItem());
    // The stored device password is read afresh each time. A password retired after a failed
    // attempt is therefore missing here, which brings up the field that asks for it.
    currentDevPwd.reset();
    if (currentGUID)
        if (auto stored = KeychainPersistence::getFromKeychain(*currentGUID, KeychainItem::password))
            currentDevPwd = std::move(*stored);
    const bool passkeyDevice = dataSource_ && currentGUID && dataSource_->isDevicePasskeyProtected(*currentGUID);
    bool first = false, confirm = false;
    // Custom needs a password and its confirmation, so both rows show. Inherit shows one row, for
    // the device password, and only if the keyring holds none. Otherwise both rows are hidden.
    if (tag == int(ProtectionTag::custom)) {
        explainerAnchor_ = ExplainerAnchor::toConfirm;
        customPasswordLabel->setText(QString::fromStdString(customPassword));
        first = confirm = true;
    } else if (tag == int(ProtectionTag::inherit) && !currentDevPwd) {
        explainerAnchor_ = ExplainerAnchor::toPassword;
        customPasswordLabel->setText(QString::fromStdString(devicePassword));
        first = true;
    } else {
        explainerAnchor_ = ExplainerAnchor::toPopup;
    }
    customPasswordLabel->setVisible(first);
    customPasswordField->setVisible(first);
    confirmPasswordLabel->setVisible(confirm);
    confirmPasswordField->setVisible(confirm);

    std::string explainer;
    switch (tag) {
    case int(ProtectionTag::inherit):
        explainer = inheritPasswordText;
        break;
    case int(ProtectionTag::custom):
        // The sentence about being independent from the device password is left out for a passkey
        // device, where the requirements stand alone.
        explainer = passkeyDevice ? passwordCheckRequirements()
                                  : L10n::format("%@ %@", {customPasswordText, passwordCheckRequirements()});
        break;
    case int(ProtectionTag::none):
        explainer = noPasswordText;
        break;
    case int(ProtectionTag::passkey):
        explainer = passkeyText;
        break;
    default:
        break;
    }
    passwordExplainer->setText(QString::fromStdString(explainer));
    // Applies the new arrangement at once instead of waiting for the event loop to process the
    // shown and hidden rows.
    if (QLayout* l = layout())
        l->activate();
}

// Wraps the simulated progress stream so that its fractions arrive scaled to the bar's range: with
// a maximum of 1000, 0.5 is delivered as 500. The stream also receives the finish subject that
// create() fires on success.
platform::combine::AnyPublisher<double> NewContainerViewController::fakeProgressPublisher(double duration)
{
    const double maximum = fakeProgressIndicator->maximum();
    // The end time is reckoned on progressClock, the same clock the stream is given, so both
    // measure the duration alike.
    const auto until = progressClock() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                             std::chrono::duration<double>(duration));
    auto stream = Publishers::fakeProgress(until, didFinishPassthroughSubjet, newcontainer::kProgressLimit,
                                           kTickInterval, progressClock, progressTicks);
    return platform::combine::AnyPublisher<double>(
        [stream, maximum](std::function<void(const double&)> handler, std::optional<platform::dispatch::Queue> queue) {
            auto scaled = [handler = std::move(handler), maximum](const double& f) { handler(f * maximum); };
            // The subscriber's queue, if there is one, is passed on to the inner stream, so that
            // delivery happens where the subscriber asked for it.
            return queue ? stream.sink(*queue, std::move(scaled)) : stream.sink(std::move(scaled));
        });
}

// Starts the bar and locks the form. Each way out of an attempt that does not close the sheet has
// to call endProvisioning, or the form stays locked.
void NewContainerViewController::startFakeProgress(double duration)
{
    fakeProgressIndicator->setValue(0);
    fakeProgressIndicator->show();
    QPointer<NewContainerViewController> self(this);
    // The old subscription is dropped before the new one is made, so that two streams do not drive
    // the bar together on a second attempt.
    progressSubscription.reset();
    progressSubscription.emplace(fakeProgressPublisher(duration).sink(Queue::main(), [self](const double& value) {
        // A value may still be queued when the view is destroyed, hence the test.
        if (self)
            self->fakeProgressIndicator->setValue(int(value));
    }));
    lockForm(true);
}

// Locks or unlocks the inputs for an attempt. Text fields become read-only while pop-ups and
// buttons are disabled, so cancelling is not possible through the button while an attempt runs.
void NewContainerViewController::lockForm(bool locked)
{
    nameField->setReadOnly(locked);
    // Unlocking must not open the size field of a full device, so a free space of 0 keeps it
    // read-only.
    sizeField->setReadOnly(locked || (currentFree && *currentFree == 0));
    for (QWidget* w : std::initializer_list<QWidget*>{raidPopUp, typePopUp, passwordPopUp, deviceNamePopUp, sizeUnitPopUp})
        w->setEnabled(!locked);
    // Unlocking refreshes the size and the password rows, since the keyring may have changed
    // during the attempt.
    if (!locked) {
        updateSizeField(false);
        updatePasswordControls();
    }
    customPasswordField->setReadOnly(locked);
    confirmPasswordField->setReadOnly(locked);
    cancelButton->setEnabled(!locked);
    provisionButton->setEnabled(!locked);
}

// Ends an attempt without closing the sheet: hides the bar, stops its stream and unlocks the form.
// A text is shown as an error; nullopt only unlocks, as when the user goes back to edit. The work
// is queued on the main queue, so the form is still locked when this call returns.
void NewContainerViewController::endProvisioning(std::optional<std::string> failure)
{
    QPointer<NewContainerViewController> self(this);
    Queue::main().async([self, failure = std::move(failure)] {
        if (!self)
            return;
        self->fakeProgressIndicator->hide();
        self->progressSubscription.reset();
        self->lockForm(false);
        if (!failure)
            return;
        UserAlert::Parameters p;
        p.style = AlertStyle::critical;
        p.message = L10n::format(
            L10n::text("NEW_CONTAINER_CREATE_FAIL", "Container creation failed: %@", "container creation failed"), {*failure});
        // The alert comes last, when the bar is gone and the form behind it is usable again.
        UserAlert::show(std::move(p));
    });
}

// Moves the whole form to the chosen device. Picking the current device again returns early and so
// keeps the size that was entered.
void NewContainerViewController::deviceNamePopUpChanged()
{
    auto* selected = dynamic_cast<ActionMenuItem*>(deviceNamePopUp->selectedItem());
    if (!selected || selected->fguid() == currentGUID)
        return;
    currentGUID = selected->fguid();
    updateInstructions();
    updateFreeSpace();
    // The size starts again at 100 percent, because a figure entered for the previous device says
    // nothing about this one. It follows updateFreeSpace, which supplies the space to convert
    // with.
    updateSizeField(true);
    configureRAIDPopUp();
    configurePasswordPopUp();
    updatePasswordControls();
}

// The size keeps its meaning and only changes its unit, so there is no reset.
void NewContainerViewController::sizeUnitPopUpChanged() { updateSizeField(false); }

// The free space depends on the layout. The entered number stays, and the next conversion uses the
// new currentFree.
void NewContainerViewController::raidPopUpChanged() { updateFreeSpace(); }

void NewContainerViewController::passwordPopUpChanged() { updatePasswordControls(); }

void NewContainerViewController::openLink()
{
    if (const auto& url = SUPPORT_EXFAT_WARNING_URL())
        (void)platform::workspace::Workspace::shared().open(url->toString().toStdString());
}

void NewContainerViewController::reportDeviceNameFailure() { endProvisioning(newcontainer::deviceNameFailureText()); }

// Closes the sheet with result 0, where a finished creation closes it with 1. Nothing happens if
// no sheet is shown.
void NewContainerViewController::cancelButtonClicked()
{
    if (QDialog* sheet = dialogs::shownSheet(this))
        kit::endSheet(sheet, 0);
}

// Collects the form, has it checked in two stages and starts the creation. The format is settled
// first, since ExFAT asks for a confirmation before the remaining entries are checked.
void NewContainerViewController::provisionButtonClicked()
{
    QDialog* sheet = dialogs::shownSheet(this);
    if (!sheet || !dataSource_)
        return;
    QAction* unit = sizeUnitPopUp->selectedItem();
    // A missing unit gives a capacity of 0, while a number the unit cannot convert gives none. The
    // two stay distinct in the form handed to the checks; only the time estimate treats both as 0.
    const std::optional<uint64_t> capacity = unit ? sizeInBytes(sizeNumber_, unit) : std::optional<uint64_t>(0);
    // The form is locked before anything is checked, so the entries cannot change while they are
    // read or while the alert is open.
    startFakeProgress(newcontainer::durationEstimate(capacity.value_or(0)));

    newcontainer::Form form;
    form.fguid = currentGUID.value_or("");
    // isHidden tells whether the pop-up itself was hidden, as setUpForm does for a single device;
    // there is no selection to compare then. Otherwise the selected entry must be the current
    // device.
    if (!deviceNamePopUp->isHidden()) {
        auto* selected = dynamic_cast<ActionMenuItem*>(deviceNamePopUp->selectedItem());
        form.deviceSelectionMatches = selected && currentGUID && selected->fguid() == currentGUID;
    }
    if (QAction* type = typePopUp->selectedItem())
        form.typeTag = tagOf(type);
    form.capacity = capacity;
    const auto type = newcontainer::checkedType(form);
    if (!type) {
        endProvisioning(type.error());
        return;
    }
    if (type->type == "exfat") {
        // The answer is written through a reference to this local and read as soon as show
        // returns, so this relies on the alert having been answered by then.
        bool edit = false;
        UserAlert::Parameters p;
        p.message = L10n::text("NEW_CONTAINER_EXFAT_MESSAGE",
                              "ExFAT volumes are not protected from data loss in the event of an unexpected shutdown.  "
                              "Always use the Eject button to safely unmount volumes before disconnecting the device.", "");
        p.information = L10n::text("NEW_CONTAINER_EXFAT_INFO",
                                  "Use ExFAT only if you require it for cross-platform compatibility, or Edit your "
                                  "container to select APFS for protection and best performance.", "");
        p.firstButton.title = L10n::text("NEW_CONTAINER_EXFAT_MODIFY", "Edit", "");
        p.secondButton.title = L10n::text("NEW_CONTAINER_EXFAT_PROVISION", "Use ExFAT", "");
        auto link = std::make_shared<QPushButton>(
            QString::fromStdString(L10n::text("NEW_CONTAINER_EXFAT_MORE_INFO", "For more information, visit our Knowledge Base.", "")));
        link->setObjectName("exfatMoreInfo");
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setFont(dialogs::viewFont(11, false));
        link->setStyleSheet("QPushButton { color: #0a84ff; border: none; padding: 0; text-align: left; }");
        link->adjustSize();
        // This connection has no receiver object that would end it along with the view, so the
        // handler tests a guarded pointer before it opens the link.
        QPointer<NewContainerViewController> self(this);
        QObject::connect(link.get(), &QPushButton::clicked, [self] {
            if (self)
                self->openLink();
        });
        p.accessoryView = link;
        // Edit unlocks the form without an error text and stops the attempt. The second button has
        // no action, so choosing it lets the code below continue.
        p.firstAction = [this, &edit] {
            edit = true;
            endProvisioning(std::nullopt);
        };
        UserAlert::show(std::move(p));
        if (edit)
            return;
    }
    form.name = nameField->text().toStdString();
    form.flbas = selectedLayoutFactor();
    // A device without an entry leaves the formats as the form was created with them.
    if (auto it = allFormats.find(form.fguid); it != allFormats.end())
        form.formats = it->second;
    form.unitSelected = unit != nullptr;
    form.currentFree = currentFree;
    if (QAction* protection = passwordPopUp->selectedItem())
        form.protectionTag = tagOf(protection);
    form.password = customPasswordField->text().toStdString();
    form.confirmation = confirmPasswordField->text().toStdString();
    form.currentDevPwd = currentDevPwd;
    form.projects = dataSource_->getProjectLogForDevice(form.fguid);
    form.deviceUnprotected = dataSource_->isDeviceUnprotected(form.fguid);
    // The check holds its own reference to the client and does not use the view. It returns the
    // reason a name is refused, or nothing when the name is accepted.
    form.nameRefusal = [client = dataSource_](const std::string& fguid, const std::string& name) -> std::optional<std::string> {
        if (auto error = client->checkContainerName(fguid, name))
            return error->localizedDescription();
        return std::nullopt;
    };
    auto request = newcontainer::checkedRequest(form, *type);
    if (!request) {
        endProvisioning(request.error());
        return;
    }
    // The returned task is not awaited: a QCoro task starts at once and runs on after its handle
    // is dropped. This function therefore returns while the creation is still going on.
    create(std::move(*request), sheet);
}

// Carries out the checked request: unlocks the project if needed, creates the container, keeps its
// password and then closes the sheet. The request is taken by value so that it lives in the
// coroutine across each wait.
QCoro::Task<void> NewContainerViewController::create(newcontainer::Request request, QDialog* sheet)
{
    // The view and the sheet can be destroyed while the coroutine waits, so both are held by
    // pointers that turn null. The client is held by a shared pointer, and nothing after a wait
    // may touch a member without testing self.
    QPointer<NewContainerViewController> self(this);
    QPointer<QDialog> window(sheet);
    std::shared_ptr<DriverClient> client = dataSource_;
    const NewContainer& container = request.container;
    // A passkey container that names a project needs that project unlocked on the device first. If
    // this fails, the attempt ends before anything has been created.
    if (container.state == StoragePasswordState::passkey && container.projid && container_) {
        if (auto service = container_->resolve<ProvisioningService>()) {
            auto unlocked = co_await service->unlockProjectOnDevice(request.fguid, *container.projid, false);
            if (!self)
                co_return;
            if (!unlocked) {
                endProvisioning(unlocked.error().localizedDescription());
                co_return;
            }
        }
    }
    ContainerCreation creation;
    creation.fguid = request.fguid;
    creation.container = container;
    creation.backup = ContainerCreation::Backup::besideFormat;
    creation.backUpEveryContainer = request.devicePasswordEntered;
    creation.logName = "provisionButtonClicked";
    // The password is kept (and a failure to keep it answered) before the backup and the format start.
    creation.created = [request](const std::string& nguid) {
        if (const auto account = newcontainer::passwordAccount(request, nguid))
            if (auto saved = KeychainPersistence::saveToKeychain(*request.container.pwd, *account, KeychainItem::password);
                !saved)
                alertWithOK(L10n::format(L10n::text("NEW_CONTAINER_PWD_SAVE",
                                                   "Container creation succeeded, but the password was not saved to the "
                                                   "keyring: %@", ""),
                                         {saved.error().localizedDescription()}));
    };
    auto created = co_await createContainer(client, std::move(creation));
    if (!created) {
        const ContainerCreationFailure& failure = created.error();
        // A stored device password the device refused is retired; one typed in the form is
        // stored nowhere. The unlocked form then asks for it.
        if (failure.step == ContainerCreationFailure::Step::create &&
            failure.error.is(DriverError::incorrectPassword) && container.state == StoragePasswordState::inherited)
            (void)retireRejectedPassword(request.fguid, container.pwd);
        // An unformatted container has gone again: the form says why and can be tried again.
        if (self)
            endProvisioning(failure.error.localizedDescription());
        co_return;
    }
    // Tells the progress stream that the work is done. The form is not unlocked here, because the
    // sheet is about to close.
    if (self)
        self->didFinishPassthroughSubjet.send({});
    // The sheet stays for one more second after the finish signal, then closes with result 1. The
    // pointer is tested because the window may be gone by then.
    QTimer::singleShot(std::chrono::milliseconds(1000), [window] {
        if (window)
            kit::endSheet(window, 1);
    });
}

}  // namespace quiven
