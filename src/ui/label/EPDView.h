// The Label tab's screen: the list of devices on the left and, for the chosen one, a header with
// its name and its info and eject buttons above the label's frame. So far the label editor's
// layouts and elements are not shown. Main thread.
#pragma once

#include "platform/combine/AnyCancellable.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace quiven {

class EPDViewModel;

class EPDView : public QWidget {
public:
    using DeviceAction = std::function<void(const std::optional<std::string>& fguid)>;

    EPDView(std::shared_ptr<EPDViewModel> viewModel, DeviceAction didTapInfoButton, DeviceAction didTapEjectButton,
            QWidget* parent = nullptr);
    ~EPDView() override;

    bool needExport = false;
    int gridSpacing = 16;

    const std::shared_ptr<EPDViewModel>& viewModel() const { return viewModel_; }
    QListWidget* deviceList() const { return list_; }
    QPushButton* infoButton() const { return info_; }
    QPushButton* ejectButton() const { return eject_; }
    QString headline() const;

private:
    void reload();

    std::shared_ptr<EPDViewModel> viewModel_;
    DeviceAction didTapInfoButton_;
    DeviceAction didTapEjectButton_;
    QListWidget* list_;
    QLabel* title_;
    QPushButton* info_;
    QPushButton* eject_;
    QWidget* frame_;
    bool updating_ = false;
    std::vector<platform::combine::AnyCancellable> observers_;
};

}  // namespace quiven
