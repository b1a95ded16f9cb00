/*
 * Stacks a headline, a detail line and a form of name and value labels, with a stretch below that
 * keeps them at the top. The texts live in the labels themselves, while the rows are also kept as
 * data, so that they can be read back without the form.
 */
#include "ui/kit/SummaryPane.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

SummaryPane::SummaryPane(QWidget* parent)
    : QWidget(parent), headline_(new QLabel(this)), detail_(new QLabel(this)), form_(new QFormLayout)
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
    form_->setContentsMargins(0, 12, 0, 0);
    form_->setHorizontalSpacing(16);
    form_->setVerticalSpacing(6);
    form_->setLabelAlignment(Qt::AlignLeft);
    layout->addLayout(form_);
    layout->addStretch(1);
}

void SummaryPane::setTexts(const QString& headline, const QString& detail)
{
    headline_->setText(headline);
    detail_->setText(detail);
    // A hidden label takes no room in the layout, so an empty detail leaves no gap.
    detail_->setVisible(!detail.isEmpty());
}

QString SummaryPane::headline() const { return headline_->text(); }
QString SummaryPane::detail() const { return detail_->text(); }

}  // namespace quiven

namespace quiven {

void SummaryPane::setRows(const std::vector<std::pair<QString, QString>>& rows)
{
    rows_ = rows;
    // removeRow also deletes the row's labels and moves the later rows up, so row 0 is removed
    // until none is left.
    while (form_->rowCount() > 0)
        form_->removeRow(0);
    for (const auto& [name, value] : rows) {
        auto* label = new QLabel(name, this);
        label->setForegroundRole(QPalette::PlaceholderText);
        auto* text = new QLabel(value, this);
        // Lets the user select and copy a value.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form_->addRow(label, text);
    }
}

}  // namespace quiven
