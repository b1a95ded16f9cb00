#include "ui/kit/SummaryPane.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

SummaryPane::SummaryPane(QWidget* parent) : QWidget(parent), headline_(new QLabel(this)), detail_(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(6);
    QFont font = headline_->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    headline_->setFont(font);
    headline_->setWordWrap(true);
    detail_->setWordWrap(true);
    detail_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(headline_);
    layout->addWidget(detail_);
    layout->addStretch(1);
}

void SummaryPane::setTexts(const QString& headline, const QString& detail)
{
    headline_->setText(headline);
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
}

QString SummaryPane::headline() const { return headline_->text(); }
QString SummaryPane::detail() const { return detail_->text(); }

}  // namespace quiven
