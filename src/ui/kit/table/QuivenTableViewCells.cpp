// The cell factories of QuivenTableView.
#include "ui/kit/table/QuivenTableCellButtonView.h"
#include "ui/kit/table/QuivenTableCellTwoTextFieldView.h"
#include "ui/kit/table/QuivenTableCellView.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/TableCellTextField.h"

#include <cmath>

namespace quiven {

namespace {

// Text and read-only state are set together because a field starts out editable: its constructor
// calls setEditable(true). Once read-only, it also lets the mouse through, so a click reaches what
// lies beneath it.
void setReadOnlyText(TableCellTextField* field, const QString& text)
{
    field->setText(text);
    field->setEditable(false);
}

// Makes a new button cell on every call and passes it no parent, so the returned widget still
// needs an owner.
QuivenTableCellButtonView* newButtonCell(const QString& identifier, double width, double height, const ButtonConfig& config,
                                         std::function<void()> action)
{
    // Sizes are rounded to the nearest whole number, halves away from zero: 23.5 by 18.2 becomes
    // 24 by 18.
    auto* cell = new QuivenTableCellButtonView(QSize(int(std::lround(width)), int(std::lround(height))));
    cell->setIdentifier(identifier);
    cell->configure(config);
    cell->setAction(std::move(action));
    return cell;
}

}  // namespace

QuivenTableCellTwoTextFieldView* QuivenTableView::makeTwoTextFieldCell(ViewBasedTableView& tableView, const QString& identifier,
                                                                       const QString& topText, const QString& bottomText)
{
    // The cast gives null both when the table has no view to reuse and when the one it offers is
    // of another class; either way a new cell is made.
    auto* cell = dynamic_cast<QuivenTableCellTwoTextFieldView*>(tableView.makeView(identifier));
    if (!cell) {
        cell = new QuivenTableCellTwoTextFieldView;
        cell->setIdentifier(identifier);
    }
    // Runs for new and reused cells alike, so the texts left from an earlier row are replaced.
    setReadOnlyText(cell->topTextField(), topText);
    setReadOnlyText(cell->botTextField(), bottomText);
    return cell;
}

TableCellView* QuivenTableView::makeTextCell(ViewBasedTableView& tableView, const QString& identifier, const QString& text,
                                             const QString& placeholder)
{
    // A reused cell without a standard text field goes back as it is, with neither text nor
    // placeholder set.
    if (TableCellView* reused = tableView.makeView(identifier)) {
        if (TableCellTextField* field = reused->textField()) {
            field->setEditable(false);
            field->setText(text);
            field->setPlaceholderText(placeholder);
        }
        return reused;
    }
    auto* cell = new QuivenTableCellView;
    cell->setIdentifier(identifier);
    cell->configure(text, placeholder);
    cell->textField()->setEditable(false);
    return cell;
}

// The table is not asked for a cell to reuse: each call makes a new button, so its size, tint and
// action come from this call alone.
QuivenTableCellButtonView* QuivenTableView::makeImageButtonCell(ViewBasedTableView&, const QString& identifier,
                                                                const QString& imageName, const QuivenColor& tint, double width,
                                                                double height, std::function<void()> action)
{
    return newButtonCell(identifier, width, height, ButtonConfig::notBorderedWithImageOnly{imageName, tint}, std::move(action));
}

QuivenTableCellButtonView* QuivenTableView::makeSymbolButtonCell(ViewBasedTableView&, const QString& identifier,
                                                                 const QString& systemName,
                                                                 std::optional<kit::SymbolConfiguration> symbolConfiguration,
                                                                 const QuivenColor& tint, double width, double height,
                                                                 std::function<void()> action)
{
    return newButtonCell(identifier, width, height,
                         ButtonConfig::notBorderedWithSystemImageOnly{systemName, symbolConfiguration, tint}, std::move(action));
}

}  // namespace quiven
