/*
 * Four controls are built once, hidden, and from then on only refilled: update() stores the latest
 * values in the view and its coordinator, then shows, hides and fills the controls from them.
 * Clicks travel the other way, from a control through a small closure to the coordinator, which
 * calls whatever binding or action the last update() left there. The controls therefore never need
 * reconnecting when the closures change. The isUpdating flag separates the two directions, so that
 * refilling the pop-up is not taken for a choice.
 */
#include "ui/label/EPDHeaderControlsView.h"

#include "foundation/preferences/Preferences.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/Image.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/PopUpButton.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace quiven {

namespace {

constexpr int kRowHeight = 21;

// Built at each call, so that no QFont is made during static initialisation, before the
// application object exists.
QFont titleFont() { return kit::font(QuivenFont::medium(16)); }

}  // namespace

EPDHeaderControlsView::EPDHeaderControlsView(Binding selectedDevice, QWidget* parent)
    : QWidget(parent), coordinator_(std::make_unique<Coordinator>(std::move(selectedDevice)))
{
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* popUp = new kit::PopUpButton(this);
    popUp->setObjectName("devicePopUp");
    popUp->setFlat(true);
    popUp->setFocusPolicy(Qt::NoFocus);
    popUp->setFixedHeight(kRowHeight);
    popUp->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    popUp->setStyleSheet("QPushButton { text-align: left; padding: 0 4px; border: none; }");
    popUp->setTitleStyle(titleFont(), kit::accentPurpleTranslucent());
    // The closures hold the plain pointer and look up the actions only at click time. The
    // coordinator must stay the same object for the view's whole life; update() changes its fields
    // and does not replace it.
    Coordinator* c = coordinator_.get();
    popUp->setAction([c] { c->deviceSelectionChanged(); });

    auto* name = new QLabel(this);
    name->setObjectName("deviceName");
    name->setTextFormat(Qt::PlainText);
    name->setFont(titleFont());
    QPalette p = name->palette();
    p.setColor(QPalette::WindowText, kit::accentPurpleTranslucent());
    name->setPalette(p);
    name->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    name->setFixedHeight(kRowHeight);
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    QPushButton* info = makeIconButton("info.circle", [c] { c->infoButtonClicked(); }, this);
    info->setObjectName("infoButton");
    QPushButton* eject = makeIconButton("eject.circle", [c] { c->ejectButtonClicked(); }, this);
    eject->setObjectName("ejectButton");

    // The stretch behind the four controls takes the surplus width and keeps them at the left.
    // Hidden widgets take no room in the layout, so pop-up and name can share the row.
    for (QWidget* w : std::initializer_list<QWidget*>{popUp, name, info, eject})
        stack->addWidget(w, 0, Qt::AlignBottom);
    stack->addStretch(1);
    c->popUpButton = popUp;
    c->deviceNameField = name;
    c->infoButton = info;
    c->ejectButton = eject;
    // Hidden explicitly, so that showing the view before the first update() does not bring up
    // empty controls.
    popUp->hide();
    name->hide();
    info->hide();
    eject->hide();
}

EPDHeaderControlsView::~EPDHeaderControlsView() = default;

QPushButton* EPDHeaderControlsView::makeIconButton(const QString& symbolName, std::function<void()> action,
                                                   QWidget* context)
{
    auto* button = new QPushButton(context);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet("QPushButton { border: none; padding: 0; background: transparent; }");
    // Without a symbol the button stays blank but keeps its fixed size below, so the row does not
    // shift.
    if (auto symbol = kit::Image::systemSymbol(symbolName)) {
        button->setIcon(symbol->icon(kit::controlTextColor()));
        button->setIconSize(QSize(18, 18));
    }
    button->setFixedSize(24, kRowHeight);
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

void EPDHeaderControlsView::update(std::vector<EPDViewModel::DisplayData> devices, Binding selectedDevice,
                                   std::string selectedDeviceName, bool showsDeviceActions,
                                   DeviceAction didTapInfoButton, DeviceAction didTapEjectButton)
{
    devices_ = std::move(devices);
    selectedDeviceName_ = std::move(selectedDeviceName);
    showsDeviceActions_ = showsDeviceActions;
    Coordinator& c = *coordinator_;
    c.selectedDevice = std::move(selectedDevice);
    c.didTapInfoButton = std::move(didTapInfoButton);
    c.didTapEjectButton = std::move(didTapEjectButton);
    // Should removing, adding or selecting items run the pop-up's action, deviceSelectionChanged()
    // returns at once while this is set. It has to cover the whole refill and be cleared after it.
    c.isUpdating = true;
    if (c.popUpButton && c.deviceNameField && c.infoButton && c.ejectButton) {
        // No device hides both pop-up and name, one shows the name, two or more show the pop-up.
        // The buttons follow showsDeviceActions_ alone, whatever the number of devices.
        c.popUpButton->setVisible(devices_.size() >= 2);
        c.deviceNameField->setVisible(devices_.size() == 1);
        c.deviceNameField->setText(QString::fromStdString(selectedDeviceName_));
        c.infoButton->setVisible(showsDeviceActions_);
        c.ejectButton->setVisible(showsDeviceActions_);

        c.popUpButton->removeAllItems();
        const QFont font = titleFont();
        for (const auto& device : devices_) {
            auto* item = new ActionMenuItem(QString());
            // The GUID travels with the item, so two devices of the same name remain distinct
            // choices.
            item->setFguid(device.deviceGUID);
            item->setFont(font);
            c.popUpButton->addItem(item, QString::fromStdString(device.deviceName));
        }
        // Read through the binding just stored, once for the whole search. The first item with
        // this GUID is selected; when none matches, selectItem() is not called.
        const std::string bound = c.selectedDevice.wrappedValue();
        for (QAction* item : c.popUpButton->itemArray()) {
            auto* menuItem = dynamic_cast<ActionMenuItem*>(item);
            if (menuItem && menuItem->fguid() == bound) {
                c.popUpButton->selectItem(menuItem);
                break;
            }
        }
        c.popUpButton->adjustSize();
    }
    c.isUpdating = false;
}

void EPDHeaderControlsView::Coordinator::deviceSelectionChanged()
{
    if (isUpdating || !popUpButton)
        return;
    auto* item = dynamic_cast<ActionMenuItem*>(popUpButton->selectedItem());
    if (!item || !item->fguid())
        return;
    // Copied out of the item, so that both writes below use the same GUID even if the first one
    // leads to a refill of the menu. The preference is written also when the binding has no
    // setter.
    const std::string fguid = *item->fguid();
    Preferences::quivenLaunchDevice().setWrappedValue(fguid);
    if (selectedDevice.set)
        selectedDevice.set(fguid);
}

void EPDHeaderControlsView::Coordinator::infoButtonClicked()
{
    // The device comes from the binding and not from the pop-up, so this works as well with a
    // single device, when the pop-up is hidden. Without a getter the action receives an empty
    // string, not an empty optional.
    if (didTapInfoButton)
        didTapInfoButton(selectedDevice.wrappedValue());
}

void EPDHeaderControlsView::Coordinator::ejectButtonClicked()
{
    if (didTapEjectButton)
        didTapEjectButton(selectedDevice.wrappedValue());
}

}  // namespace quiven
