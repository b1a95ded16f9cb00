/*
 * Shows the device list as a table, with a prompt below it either to sign in or to register
 * devices. The view model holds the state; each of its four publishers leads to the same redraw,
 * which reads the model afresh and rebuilds the table description, the prompts' visibility and the
 * register button. Input goes the other way: a double tap hands a device's fguid to the callback,
 * registering goes to the model, and signing in writes a preference. The destructor ends the
 * subscriptions before it stops the model.
 */
#include "ui/status/views/DevicesView.h"

#include "foundation/L10n.h"
#include "ui/status/views/PlainLabel.h"
#include "foundation/NavigationTab.h"
#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/table/TableViewHost.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace quiven {

const std::vector<TableViewColumn>& DevicesView::columns()
{
    static const TableParagraphStyle left{Qt::AlignLeft};
    static const TableParagraphStyle centred{Qt::AlignHCenter};
    // Built once, on the first call, so the titles keep the language in force at that moment. The
    // lambda can use the two paragraph styles without capturing them because they are static, and
    // they have to be declared before it.
    static const std::vector<TableViewColumn> list = [] {
        const QuivenFont font = QuivenFont::regular(12);
        return std::vector<TableViewColumn>{
            TableViewColumn(QStringLiteral("deviceIcon"), QString(), ColumnType::Icon, false, true, false, false, 24, font,
                            centred),
            TableViewColumn(QStringLiteral("name"), QString::fromStdString(L10n::text("DEVICES_NAME_COLUMN_TITLE", "Name", "")), ColumnType::Text, false,
                            true, false, false, 150, font, left),
            TableViewColumn(QStringLiteral("skuName"), QString::fromStdString(L10n::text("DEVICES_SKU_NAME_COLUMN_TITLE", "Device", "")), ColumnType::Text,
                            false, true, false, false, 100, font, left),
            TableViewColumn(QStringLiteral("firmware"), QString::fromStdString(L10n::text("FIRMWARE_COLUMN_TITLE", "Firmware", "")), ColumnType::Text, false,
                            true, false, false, 100, font, left),
            TableViewColumn(QStringLiteral("fguid"), QString::fromStdString(L10n::text("DEVICES_SERIAL_COLUMN_TITLE", "Serial Number", "")), ColumnType::Text,
                            false, true, true, false, 100, font, left),
        };
    }();
    // The list is static, so the reference stays valid after the view is gone.
    return list;
}

DevicesView::DevicesView(const std::shared_ptr<DriverClient>& driverClient, DoubleTap onDoubleTap, QWidget* parent)
    : QWidget(parent), viewModel_(DevicesViewModel::create(driverClient)), onDoubleTap_(std::move(onDoubleTap))
{
    auto* layout = new QVBoxLayout(this);
    // The margin of 1 keeps the table and the prompts off the border that paintEvent draws along
    // the edge.
    layout->setContentsMargins(1, 1, 1, 1);
    // tableDescription reads the model and the double tap callback, so both have to be set before
    // the table is made.
    table_ = new TableViewHost(tableDescription(), this);
    // The table takes all spare height. A hidden prompt takes no room in the layout, so the table
    // grows when neither prompt is shown.
    layout->addWidget(table_, 1);

    signInPrompt_ = new QWidget(this);
    auto* signIn = new QHBoxLayout(signInPrompt_);
    signIn->addStretch();
    signIn->addWidget(status::plainLabel(signInPrompt_, QString::fromStdString(L10n::text("LOGIN_CLOUD_DEVICES_VIEW_BUTTON_MESSAGE", "Sign in to quiven Cloud to manage devices", ""))));
    logInButton_ = new QPushButton(QString::fromStdString(L10n::text("LOGIN_CLOUD_DEVICES_VIEW_BUTTON", "Log in", "")), signInPrompt_);
    signIn->addWidget(logInButton_);
    signIn->addStretch();
    QObject::connect(logInButton_, &QPushButton::clicked, this, [] {
        // The main window follows this preference to its account tab.
        Preferences::quivenLaunchTab().setWrappedValue(std::string(rawValue(NavigationTab::account)));
    });
    layout->addWidget(signInPrompt_);

    registerAllPrompt_ = new QWidget(this);
    auto* registerAll = new QHBoxLayout(registerAllPrompt_);
    registerAll->addStretch();
    auto* texts = new QVBoxLayout;
    auto* title = status::plainLabel(registerAllPrompt_, QString::fromStdString(L10n::text("REGISTER_ALL_DEVICES_VIEW_BUTTON_TITLE",
                                  "One or more devices are not registered with quiven Cloud.", "")));
    auto* message = status::plainLabel(registerAllPrompt_, QString::fromStdString(L10n::text("REGISTER_ALL_DEVICES_VIEW_BUTTON_MESSAGE",
                                    "Register these devices to activate their warranty and enable telemetry for remote "
                                    "support:", "")));
    title->setAlignment(Qt::AlignHCenter);
    message->setAlignment(Qt::AlignHCenter);
    texts->addWidget(title);
    texts->addWidget(message);
    registerAll->addLayout(texts);
    registerAllButton_ = new QPushButton(QString::fromStdString(L10n::text("REGISTER_ALL_DEVICES_VIEW_BUTTON", "Register All", "")), registerAllPrompt_);
    // Bottom alignment puts the button level with the lower text, the message that asks for the
    // registration.
    registerAll->addWidget(registerAllButton_, 0, Qt::AlignBottom);
    registerAll->addStretch();
    QObject::connect(registerAllButton_, &QPushButton::clicked, this, [this] { viewModel_->registerUnregisteredDevices(); });
    layout->addWidget(registerAllPrompt_);

    // The model publishes on the main thread or wherever it is written; the view redraws on the
    // main queue, and only while it exists.
    QPointer<DevicesView> self(this);
    // The published value is ignored and its type left open, so one handler serves all four
    // publishers. Redraw reads everything from the model, so several changes in a row end in the
    // same picture whatever their order.
    auto later = [self](const auto&) {
        if (self)
            self->redraw();
    };
    const auto main = platform::dispatch::Queue::main();
    // The subscriptions are kept in a member so that they last as long as the view and can be
    // ended together in the destructor.
    subscriptions_.push_back(viewModel_->deviceItemsPublisher().sink(main, later));
    subscriptions_.push_back(viewModel_->userIsLoggedInPublisher().sink(main, later));
    subscriptions_.push_back(viewModel_->hasUnregisteredDevicesPublisher().sink(main, later));
    subscriptions_.push_back(viewModel_->isRegisteringPublisher().sink(main, later));
    // Settles the prompts and the button before the view is first shown, without counting on a
    // publisher to send its current value on subscribing.
    redraw();
}

DevicesView::~DevicesView()
{
    // Goes first so that nothing published while the model stops reaches a view being destroyed. A
    // redraw already waiting on the main queue runs later and finds its pointer to the view null.
    subscriptions_.clear();
    viewModel_->stopObserving();
}

TableView DevicesView::tableDescription() const
{
    TableView view;
    view.allowsSelection = true;
    view.allowsMultipleSelection = false;
    view.hasHeader = true;
    view.hasVerticalScroller = false;
    view.headerBackgroundColor = QuivenColor(QuivenColor::Case::Eerie).qColor();
    view.columns = columns();
    // The rows keep the model's order, since a double tap reports only a position and looks the
    // device up by it.
    for (const auto& item : viewModel_->deviceItems())
        view.items.push_back(item);
    // The index is one of the model's list as it stood when the table was handed its rows.
    std::weak_ptr<DevicesViewModel> model = viewModel_;
    // The callback is copied and the model held weakly, so the closure needs neither this view nor
    // keeps the model alive if the table holds on to it longer.
    DoubleTap tap = onDoubleTap_;
    view.onDoubleTap = [model, tap](int index) {
        // Ends quietly when the model is gone or when the view was made without a callback.
        auto m = model.lock();
        if (!m || !tap)
            return;
        // The list is copied, so it stays unchanged while the callback runs, even if that changes
        // the model.
        const auto items = m->deviceItems();
        // The list may have become shorter since the table got its rows: with three devices left,
        // index 4 is ignored. The negative test has to come first, because the cast would turn -1
        // into a huge number.
        if (index < 0 || size_t(index) >= items.size())
            return;
        tap(items[size_t(index)]->fguid.toStdString());
    };
    return view;
}

void DevicesView::redraw()
{
    // The whole description is handed over anew, with a fresh double tap closure, rather than only
    // the rows that changed.
    table_->update(tableDescription());
    const bool loggedIn = viewModel_->userIsLoggedIn();
    // The two prompts exclude each other: signed out shows only the sign-in prompt, whatever the
    // devices' state. Signed in shows the register prompt if a device is unregistered, and
    // otherwise neither.
    signInPrompt_->setVisible(!loggedIn);
    registerAllPrompt_->setVisible(loggedIn && viewModel_->hasUnregisteredDevices());
    // While it registers, the button says so and takes no second click.
    const bool registering = viewModel_->isRegistering();
    registerAllButton_->setEnabled(!registering);
    // The title is set on every redraw and in both cases, so the normal one returns once
    // registering has ended.
    registerAllButton_->setText(registering ? QString::fromStdString(L10n::text("REGISTER_ALL_DEVICES_VIEW_BUTTON_RUNNING", "Registering…", ""))
                                            : QString::fromStdString(L10n::text("REGISTER_ALL_DEVICES_VIEW_BUTTON", "Register All", "")));
}

void DevicesView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The same colour as the table's header background, so the header and the area around the
    // prompts match.
    painter.fillRect(rect(), QuivenColor(QuivenColor::Case::Eerie).qColor());
    painter.setPen(QPen(QuivenColor::tableViewStroke().qColor(), 1));
    // A pen is centred on its path, so a rectangle on the very edge would lose half the line
    // outside. Moved in by 0.5, a view 200 wide has its sides at 0.5 and 199.5, and the line of
    // width 1 fits inside.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace quiven
