// The list of every attached device, shown by the Status tab for "All Devices": a table of the
// devices (icon, name, product, firmware, serial number) and, below it, a prompt to sign in to
// the cloud while nobody is signed in, or to register the devices not yet registered while
// someone is. A double click on a row hands that row's device GUID to the view's owner.
//
// Its model is made with the view and observes the driver client until the view goes.
#pragma once

#include "platform/combine/AnyCancellable.h"
#include "ui/kit/table/TableView.h"
#include "ui/status/DevicesViewModel.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace quiven {

class TableViewHost;

class DevicesView : public QWidget {
public:
    using DoubleTap = std::function<void(const std::string& fguid)>;

    DevicesView(const std::shared_ptr<DriverClient>& driverClient, DoubleTap onDoubleTap, QWidget* parent = nullptr);
    ~DevicesView() override;

    const std::shared_ptr<DevicesViewModel>& viewModel() const { return viewModel_; }
    TableViewHost* table() const { return table_; }
    // The prompt on show: none, the sign-in prompt or the register-all prompt.
    QWidget* signInPrompt() const { return signInPrompt_; }
    QWidget* registerAllPrompt() const { return registerAllPrompt_; }
    QPushButton* logInButton() const { return logInButton_; }
    QPushButton* registerAllButton() const { return registerAllButton_; }

    // The shared column list, made once.
    static const std::vector<TableViewColumn>& columns();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();
    TableView tableDescription() const;

    std::shared_ptr<DevicesViewModel> viewModel_;
    DoubleTap onDoubleTap_;
    TableViewHost* table_ = nullptr;
    QWidget* signInPrompt_ = nullptr;
    QWidget* registerAllPrompt_ = nullptr;
    QPushButton* logInButton_ = nullptr;
    QPushButton* registerAllButton_ = nullptr;
    std::vector<platform::combine::AnyCancellable> subscriptions_;
};

}  // namespace quiven
