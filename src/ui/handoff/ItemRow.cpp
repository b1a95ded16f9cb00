#include "ui/handoff/ItemRow.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace quiven {

namespace {

// A check box whose click does not move its own tick: the owner sets it.
class AskingCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override {}
};

}  // namespace

ItemRow::ItemRow(std::string hostId, std::string hostName, bool isShared, ShareStatusChanged onShareStatusChanged,
                 QWidget* parent)
    : QWidget(parent),
      hostId_(std::move(hostId)),
      toggle_(new AskingCheckBox(this)),
      name_(new QLabel(this)),
      onShareStatusChanged_(std::move(onShareStatusChanged))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toggle_);
    layout->addWidget(name_);
    layout->addStretch(1);
    // The box's label is empty and hidden; the name beside it is plain text, never a key.
    toggle_->setText(QString());
    toggle_->setAccessibleName(QString::fromStdString(hostName));
    name_->setTextFormat(Qt::PlainText);
    setHostName(hostName);
    setShared(isShared);
    connect(toggle_, &QCheckBox::clicked, this, [this] {
        if (onShareStatusChanged_)
            onShareStatusChanged_(hostId_, !toggle_->isChecked());
    });
}

QString ItemRow::hostName() const { return name_->text(); }

bool ItemRow::isShared() const { return toggle_->isChecked(); }

void ItemRow::setShared(bool isShared) { toggle_->setChecked(isShared); }

void ItemRow::setHostName(const std::string& hostName) { name_->setText(QString::fromStdString(hostName)); }

}  // namespace quiven
