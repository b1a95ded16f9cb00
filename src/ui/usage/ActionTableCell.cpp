#include "ui/usage/ActionTableCell.h"

#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenButton.h"

#include <QtWidgets/QHBoxLayout>

namespace quiven {

ActionTableCell::ActionTableCell(QWidget* parent) : TableCellView(parent)
{
    actionButton_ = new QuivenButton(this);
    actionButton_->configure(ButtonConfig::notBorderedWithSystemImageOnly{QStringLiteral("gearshape"), kit::SymbolConfiguration{16},
                                                                          QuivenColor::Load(kit::controlTextColor())});
    actionButton_->setFixedSize(22, 22);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(actionButton_, 0, Qt::AlignCenter);
}

void ActionTableCell::configure(std::weak_ptr<DriverClient> dataSource, std::optional<std::string> fguid,
                                std::optional<std::string> nguid)
{
    dataSource_ = std::move(dataSource);
    fguid_ = std::move(fguid);
    nguid_ = std::move(nguid);
    actionButton_->setObjectName(QStringLiteral("actionButton"));
    actionButton_->setAccessibleName(QStringLiteral("actionButton"));
}

}  // namespace quiven
