// One row of the host picker: a check box without a label and the host's name as it is. The row
// keeps no tick of its own: a click only asks for the change, and the box shows what it is told
// (setShared), that is what the model last published.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;

namespace quiven {

class ItemRow : public QWidget {
public:
    using ShareStatusChanged = std::function<void(const std::string& hostId, bool isShared)>;

    ItemRow(std::string hostId, std::string hostName, bool isShared, ShareStatusChanged onShareStatusChanged,
            QWidget* parent = nullptr);

    const std::string& hostId() const { return hostId_; }
    QString hostName() const;
    // The tick shown.
    bool isShared() const;
    void setShared(bool isShared);
    void setHostName(const std::string& hostName);

    QCheckBox* toggle() const { return toggle_; }

private:
    std::string hostId_;
    QCheckBox* toggle_;
    QLabel* name_;
    ShareStatusChanged onShareStatusChanged_;
};

}  // namespace quiven
